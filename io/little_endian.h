// Little-endian fields, read from bytes and written into them one byte at a time, whatever
// the processor's own order: the bitmap's header, the zip's records and the signatures of
// files all store their numbers so.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Writes the low `size` bytes of `value`, lowest first.
inline void put_le(unsigned char* p, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline void put_le16(unsigned char* p, std::uint16_t value) { put_le(p, value, 2); }
inline void put_le32(unsigned char* p, std::uint32_t value) { put_le(p, value, 4); }
