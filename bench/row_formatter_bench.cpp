// Values per second of the CSV row formatter, on rows of random palette numbers, into a sink
// that drops the bytes. Built only with -DPALGRID_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "convert/convert_stream.h"
#include "csv/csv_writer.h"
#include "csv/value_formatter.h"

namespace {

class NullSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(size);
    return true;
  }
};

void RandomRows(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(1);
  std::vector<std::uint8_t> rows(width * 64);
  for (std::uint8_t& value : rows) value = static_cast<std::uint8_t>(random() & 0xFF);
  NullSink sink;
  CsvWriter writer(sink);
  std::size_t row = 0;
  for (auto _ : state) {
    writer.write_values_line(rows.data() + (row++ % 64) * width, width);
  }
  writer.finish();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width));
}
BENCHMARK(RandomRows)->Arg(16384)->Arg(256)->Arg(1);

// Rows as the program hands them over: a step of row_step_bytes of them a call, each row's
// filler bytes between it and the next.
void RandomRowsInSteps(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  const std::size_t stride =
      width + static_cast<std::size_t>(row_padding(static_cast<std::int32_t>(width)));
  const std::size_t rows_in_step = rows_per_step(stride);
  std::mt19937 random(1);
  std::vector<std::uint8_t> rows(stride * rows_in_step);
  for (std::uint8_t& value : rows) value = static_cast<std::uint8_t>(random() & 0xFF);
  NullSink sink;
  CsvWriter writer(sink);
  for (auto _ : state) writer.write_values_lines(rows.data(), width, stride, rows_in_step);
  writer.finish();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows_in_step * width));
}
BENCHMARK(RandomRowsInSteps)->Arg(256)->Arg(1);

bool always() { return true; }

// The formatter alone, each way it can work that the processor has, on one row of random
// values.
template <char* (*format)(char*, const std::uint8_t*, std::size_t), bool (*available)()>
void Formatter(benchmark::State& state) {
  if (!available()) {
    state.SkipWithError("this processor lacks this form");
    return;
  }
  const auto width = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(1);
  std::vector<std::uint8_t> row(width);
  for (std::uint8_t& value : row) value = static_cast<std::uint8_t>(random() & 0xFF);
  std::vector<char> text(width * max_value_text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(text.data(), row.data(), width));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width));
}
BENCHMARK_TEMPLATE(Formatter, format_values_portable, always)->Arg(16384);
BENCHMARK_TEMPLATE(Formatter, format_values_avx2, avx2_formatter_available)->Arg(16384);
BENCHMARK_TEMPLATE(Formatter, format_values_avx512, avx512_formatter_available)->Arg(16384);
BENCHMARK_TEMPLATE(Formatter, format_values, always)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
