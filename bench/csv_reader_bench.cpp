// Bytes per second of gridpal's reader alone, on palgrid's CSV of random palette numbers held
// in memory: the rows read as restore_stream reads them, by each form of the window loop and
// by the field reader, its model. Built only with -DPALGRID_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "csv/csv_reader.h"
#include "csv/csv_text.h"

namespace {

// Hands out a text held elsewhere, in reads as large as asked.
class TextSource : public ByteSource {
 public:
  explicit TextSource(const std::string& text) : text_(text) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, text_.size() - offset_);
    std::memcpy(buffer, text_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  const std::string& text_;
  std::size_t offset_ = 0;
};

// palgrid's CSV of a width x height picture of random palette numbers.
std::string csv_text(std::size_t width, std::size_t height) {
  std::mt19937 random(1);
  std::string text = std::to_string(width) + "," + std::to_string(height) + "\n";
  for (int line = 0; line < 3; ++line) {
    for (int i = 0; i < 256; ++i) text += (i > 0 ? "," : "") + std::to_string(random() & 0xFF);
    text += "\n";
  }
  for (std::size_t row = 0; row < height; ++row) {
    for (std::size_t x = 0; x < width; ++x) {
      text += (x > 0 ? "," : "") + std::to_string(random() & 0xFF);
    }
    text += "\n";
  }
  return text;
}

void ReadRows(benchmark::State& state) {
  const auto form = static_cast<CsvReader::PlainValues>(state.range(0));
  const auto width = static_cast<std::size_t>(state.range(1));
  const std::size_t height = (std::size_t{4} << 20) / (width * 4);
  const std::string text = csv_text(width, height);
  const std::size_t batch = std::max<std::size_t>(1, 65536 / width);
  std::vector<std::uint8_t> rows(batch * width);
  std::uint8_t palette[palette_values];
  for (auto _ : state) {
    TextSource source(text);
    CsvText decoded(source);
    CsvReader sheet(decoded, form);
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool read = sheet.read_size_line(w, h);
    for (int line = 0; line < 3; ++line) read = read && sheet.read_palette_line(palette);
    for (std::size_t row = 0; row < height && read; row += batch) {
      const std::size_t wanted = std::min(batch, height - row);
      read = sheet.read_rows(rows.data(), width, wanted) == wanted;
    }
    if (!read || !sheet.read_end()) state.SkipWithError("the text was refused");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
// Forms: 0 the fastest (AVX-512 where the processor has it; PALGRID_KERNEL=avx2, sse2 or
// portable sets a plainer one), 1 portable, 2 the field reader.
BENCHMARK(ReadRows)
    ->ArgNames({"form", "width"})
    ->ArgsProduct({{0, 1, 2}, {16384, 7}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
