// Finds the structure of 64 bytes of CSV text at once, so that the values between the
// separators can then be read independently of one another.
#pragma once

#include <cstdint>

// Bit i stands for byte i of the 64.
struct FieldMasks {
  std::uint64_t separators;  // the separator
  std::uint64_t line_ends;   // LF or CR
  std::uint64_t others;      // neither a digit, the separator nor a line end: a quote, a blank...
};

// The masks of the 64 bytes at `bytes`: with 128-bit vectors where the processor has them
// (SSE2 on every x86-64, NEON on every 64-bit ARM), else with 64-bit words. All give the same
// masks.
FieldMasks scan_fields(const unsigned char* bytes, unsigned char separator);

// The 64-bit-word form, for every processor.
FieldMasks scan_fields_portable(const unsigned char* bytes, unsigned char separator);
