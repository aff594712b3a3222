// Turns palette numbers into CSV text: each value's decimal digits followed by a comma, the
// bytes printf's "%d" and "," would give. The hot path of the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes one value needs: "255,".
constexpr std::size_t max_value_text = 4;

// Writes `count` values, each with its comma, at `out` and returns the end of what it wrote.
// `out` must have room for max_value_text * count bytes; all of them may be overwritten.
char* format_values(char* out, const std::uint8_t* values, std::size_t count);

// The two ways format_values works, for tests and benchmarks: the portable one, and the one
// for x86-64 processors with AVX-512 VBMI2, chosen when the processor has it.
char* format_values_portable(char* out, const std::uint8_t* values, std::size_t count);
bool avx512_formatter_available();
char* format_values_avx512(char* out, const std::uint8_t* values, std::size_t count);
