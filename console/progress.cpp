#include "console/progress.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/output.h"
#include "text/messages.h"

namespace {

// The progress text of the last row printed, but for its last digit. Rows come one after
// another, so the text changes only every tenth row, and then nearly always by counting its
// number up in place. Each row copies the whole text and then stores its own last digit:
// changing the text itself every row would make the next row's wide copy wait for that one-byte
// store to land.
struct ProgressText {
  char bytes[64];  // "\r", the row number (at least 5 digits), the suffix
  std::size_t digits_end = 0;
  std::size_t size = 0;
  std::int64_t last_row = 0;  // 0: no row printed yet
};

ProgressText progress;

// The rows of one group share the text but for their last digit: up to ten.
constexpr std::int64_t group_size = 10;
// A group's texts: each copy takes a whole text buffer, which is cheaper than the exact length.
static_assert(group_size * sizeof progress.bytes <= console_capacity);

// Kept out of console_progress, so that its every-row path stays short.
[[gnu::noinline]] void build_progress(std::int64_t row) {
  char digits[20];
  std::size_t count = 0;
  auto value = static_cast<std::uint64_t>(row);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t size = 0;
  progress.bytes[size++] = '\r';
  for (std::size_t pad = count; pad < 5; ++pad) progress.bytes[size++] = '0';
  while (count > 0) progress.bytes[size++] = digits[--count];
  progress.digits_end = size;
  std::string converted;
  const char* const suffix = console_shown(msg::progress_suffix, converted);
  const std::size_t suffix_size = std::strlen(suffix);
  std::memcpy(progress.bytes + size, suffix, suffix_size);
  progress.size = size + suffix_size;
}

// Moves the text on to `row`, the one after the last row printed; false when its number
// would need one more digit.
bool count_up_progress(std::int64_t row) {
  if (row % 10 != 0) return true;  // only the last digit changes, and each row stores its own
  for (std::size_t i = progress.digits_end - 2; i >= 1; --i) {
    if (progress.bytes[i] != '9') {
      ++progress.bytes[i];
      return true;
    }
    progress.bytes[i] = '0';
  }
  return false;
}

}  // namespace

void console_progress(std::int64_t first, std::int64_t rows) {
  const std::int64_t end = first + rows;
  for (std::int64_t row = first; row < end;) {
    const bool next = progress.last_row != 0 && row == progress.last_row + 1;
    if (!next || !count_up_progress(row)) build_progress(row);
    // The rows up to the next multiple of ten share the text but for their last digit.
    const auto last_digit = static_cast<int>(row % 10);
    const auto group =
        static_cast<std::size_t>(std::min<std::int64_t>(end - row, group_size - last_digit));
    const std::size_t size = progress.size;
    const std::size_t digit_at = progress.digits_end - 1;
    auto digit = static_cast<char>('0' + last_digit);
    // The last copy takes a whole text buffer too.
    char* const start = console_reserve((group - 1) * size + sizeof progress.bytes);
    char* text = start;
    for (std::size_t i = 0; i < group; ++i, text += size) {
      std::memcpy(text, progress.bytes, sizeof progress.bytes);
      text[digit_at] = digit++;
    }
    console_commit(static_cast<std::size_t>(text - start));
    row += static_cast<std::int64_t>(group);
    progress.last_row = row - 1;
  }
  console_write_out_if_due();
}

void console_progress_end() {
  console_write("\r");
  console_end_line_before_shell_prompt();
}
