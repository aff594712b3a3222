// A workbook's sheet read whole as its CSV text, the way the tests of both formats show it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "io/byte_source.h"
#include "workbook/sheet_text.h"

namespace test {

// `head`, then `unit` `count` times, then `tail`, made as they are read: a sheet of any size.
// It keeps how many bytes it handed out, to show where a reader stopped.
class RepeatedSource : public ByteSource {
 public:
  RepeatedSource(std::string head, std::string unit, std::uint64_t count, std::string tail)
      : head_(std::move(head)), unit_(std::move(unit)), tail_(std::move(tail)), count_(count) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    while (n < capacity) {
      const std::uint64_t units_end = head_.size() + count_ * unit_.size();
      const std::string* part = &tail_;
      std::uint64_t at = served_ - units_end;
      if (served_ < head_.size()) {
        part = &head_;
        at = served_;
      } else if (served_ < units_end) {
        part = &unit_;
        at = (served_ - head_.size()) % unit_.size();
      }
      if (at >= part->size()) break;  // past the tail
      const std::size_t size = std::min(capacity - n, part->size() - static_cast<std::size_t>(at));
      std::memcpy(buffer + n, part->data() + at, size);
      n += size;
      served_ += size;
    }
    return n;
  }
  std::uint64_t served() const { return served_; }

 private:
  std::string head_;
  std::string unit_;
  std::string tail_;
  std::uint64_t count_;
  std::uint64_t served_ = 0;
};

// The CSV text of `text`, read in reads of many sizes (some smaller than a cell; the first
// takes a small sheet whole), then "!broken" where the XML broke, and after "|" the first
// text cell's row, column and text.
inline std::string csv_with_first_text_cell(SheetText& text) {
  std::string csv;
  unsigned char buffer[1000];
  for (std::size_t size = sizeof buffer;; size = size % 997 + 13) {
    const std::size_t got = text.read(buffer, size);
    if (got == 0) break;
    csv.append(reinterpret_cast<const char*>(buffer), got);
  }
  const TextCell& cell = text.first_text_cell();
  return csv + (text.broken() ? "!broken" : "") + "|" + std::to_string(cell.row) + "," +
         std::to_string(cell.column) + "," + cell.text;
}

}  // namespace test
