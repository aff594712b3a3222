// The zip container's records, as the zip writer makes them and the zip reader finds them:
// their signatures, their fixed sizes and the values of their fields that both use. Every
// number in a record is little-endian (io/little_endian.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/little_endian.h"

constexpr std::uint32_t local_header_signature = 0x04034b50;  // "PK\3\4": every zip's start
constexpr std::uint32_t data_descriptor_signature = 0x08074b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t end_signature = 0x06054b50;

// The records' sizes without their names, extra fields and comments.
constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t end_size = 22;

constexpr std::uint16_t version_deflate = 20;  // the version of the format a reader needs
constexpr std::uint16_t version_zip64 = 45;
constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_data_descriptor = 0x0008;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t method_aes = 99;  // WinZip's AES: an encrypted member
constexpr std::uint16_t zip64_extra_id = 0x0001;
// A 32-bit size or offset that says: the value is in the Zip64 record or extra field.
constexpr std::uint32_t in_zip64_record = 0xFFFFFFFF;
