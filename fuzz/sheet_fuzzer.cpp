// Fuzz target: one input is the text of a CSV file, as a spreadsheet might have saved it. It
// goes through gridpal's stream steps (line 1, restore_stream) from memory into memory, and a
// plain model of the format, with none of the reader's code, says whether it may be accepted
// and with which values:
// - refused: the problem names a line and a column, both from 1; the model refuses too;
// - either way, the reader with its window loops (in every form of the kernel that the
//   processor runs, and the portable one) and the reader that takes every field on its own
//   (their plain model) give the same problem in the same place, or the same bitmap;
// - accepted: the model accepts too, the bitmap is the one the model's values give, byte for
//   byte, and palgrid's CSV of that bitmap is printf's CSV of those values.
// The source hands its bytes over in pieces (the input's length picks their size), so that
// fields and line ends cross the reader's block ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "bitmap/bitmap_writer.h"
#include "convert/convert_stream.h"
#include "csv/csv_reader.h"
#include "csv/csv_text.h"
#include "csv/csv_writer.h"
#include "csv/kernel_forms.h"
#include "csv/plain_rows.h"
#include "restore/restore_stream.h"
#include "tests/bitmap_builder.h"
#include "tests/memory_io.h"
#include "tests/printf_oracle.h"

namespace {

// A picture of a height of two billion and width 0 would take hours; the model skips it.
constexpr std::int64_t max_rows = 100000;

// The model's reading of the text: characters, each an ASCII code or -1 for any other.
std::vector<int> characters(const std::uint8_t* data, std::size_t size) {
  std::vector<int> text;
  const auto starts = [&](std::initializer_list<int> mark) {
    std::size_t i = 0;
    for (const int byte : mark) {
      if (i >= size || data[i] != byte) return false;
      ++i;
    }
    return true;
  };
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    const bool little = data[0] == 0xFF;
    for (std::size_t i = 2; i < size; i += 2) {
      if (i + 1 == size) {
        text.push_back(-1);
        break;
      }
      const int unit = little ? data[i] | data[i + 1] << 8 : data[i] << 8 | data[i + 1];
      text.push_back(unit < 0x80 ? unit : -1);
    }
    return text;
  }
  const std::size_t first = starts({0xEF, 0xBB, 0xBF}) ? 3 : 0;
  for (std::size_t i = first; i < size; ++i) text.push_back(data[i] < 0x80 ? data[i] : -1);
  return text;
}

struct ModelField {
  std::string content;  // inside the quotes, or the whole field without them
  bool junk = false;    // text after a closing quote
  bool quoted = false;
};
using Record = std::vector<ModelField>;

// Splits the text into records of fields, by the rules of CSV; false for a character outside
// ASCII, a separator of another kind outside quotes, or an unclosed quote.
bool split(const std::vector<int>& text, char separator, std::vector<Record>& records) {
  const auto foreign = [separator](int c) {
    if (separator == ',') return c == ';' || c == '\t';
    return separator == ';' ? c == '\t' : c == ';';
  };
  Record record(1);
  bool quoted = false;
  bool closed = false;
  bool started = false;  // anything but blanks in the field
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = text[i];
    if (c < 0) return false;
    ModelField& field = record.back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.content += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
        closed = true;
      } else {
        field.content += static_cast<char>(c);
      }
      continue;
    }
    if (c == separator || c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (c == separator) {
        record.emplace_back();
      } else {
        records.push_back(record);
        record.assign(1, ModelField{});
      }
      closed = started = false;
      continue;
    }
    if (foreign(c)) return false;
    if (closed) {
      if (c != ' ') field.junk = true;
    } else if (c == '"' && !started) {
      quoted = true;
      field.quoted = true;
      started = true;
      field.content.clear();  // the blanks before it
    } else {
      field.content += static_cast<char>(c);
      if (c != ' ') started = true;
    }
  }
  if (quoted) return false;
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') records.push_back(record);
  return true;
}

bool blank(const ModelField& field) {
  return !field.junk && field.content.find_first_not_of(' ') == std::string::npos;
}

// A whole number: blanks, an optional "-", digits, an optional fraction of zeros after "." (or
// "," where that is no separator), blanks.
bool whole_number(const ModelField& field, char separator, bool& negative, std::uint64_t& value) {
  if (field.junk) return false;
  const std::string& s = field.content;
  std::size_t i = s.find_first_not_of(' ');
  std::size_t end = s.find_last_not_of(' ');
  if (i == std::string::npos) return false;
  ++end;
  negative = s[i] == '-';
  if (negative) ++i;
  const std::size_t digits_start = i;
  value = 0;
  while (i < end && s[i] >= '0' && s[i] <= '9') {
    value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(s[i] - '0'),
                                    std::uint64_t{1} << 40);
    ++i;
  }
  if (i == digits_start) return false;
  if (i < end && (s[i] == '.' || (s[i] == ',' && (separator != ',' || field.quoted)))) {
    // A comma that only quotes allow, and then three zeros, groups thousands.
    const bool thousands_comma = s[i] == ',' && separator == ',';
    ++i;
    if (i == end) return false;
    const std::size_t zeros_start = i;
    while (i < end && s[i] == '0') ++i;
    if (thousands_comma && i - zeros_start == 3) return false;
  }
  return i == end;
}

int byte_value(const ModelField& field, char separator) {
  bool negative = false;
  std::uint64_t value = 0;
  return whole_number(field, separator, negative, value) && !negative && value <= 255
             ? static_cast<int>(value)
             : -1;
}

// `count` values, then only empty fields.
bool values_line(const Record& record, std::size_t count, char separator,
                 std::vector<std::uint8_t>& values) {
  if (record.size() < count) return false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i >= count) {
      if (!blank(record[i])) return false;
      continue;
    }
    const int value = byte_value(record[i], separator);
    if (value < 0) return false;
    values.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

struct ModelPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::vector<std::uint8_t>> palette;
  std::vector<std::vector<std::uint8_t>> rows;
};

char model_separator(const std::vector<int>& text) {
  bool quoted = false;
  for (const int c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ';' || c == '\t') return static_cast<char>(c);
  }
  return ',';
}

bool size_line(const Record& record, char separator, ModelPicture& picture) {
  if (record.size() < 2) return false;
  bool negative = false;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (!whole_number(record[0], separator, negative, width) || negative || width > 16384) {
    return false;
  }
  if (!whole_number(record[1], separator, negative, height)) return false;
  if (height > (negative ? 2147483648U : 2147483647U)) return false;
  for (std::size_t i = 2; i < record.size(); ++i) {
    if (!blank(record[i])) return false;
  }
  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(height)
                                                      : static_cast<std::int64_t>(height));
  return true;
}

// The model: the picture the text holds, or false where it must be refused. `huge`: a picture
// too tall to check here.
bool model(const std::uint8_t* data, std::size_t size, ModelPicture& picture, bool& huge) {
  const std::vector<int> text = characters(data, size);
  const char separator = model_separator(text);
  std::vector<Record> records;
  const bool split_whole = split(text, separator, records);
  if (records.empty()) records.emplace_back(1);
  if (!size_line(records[0], separator, picture)) return false;
  std::uint32_t file_size = 0;
  if (!bitmap_file_size(picture.width, picture.height, file_size)) return false;
  const std::int64_t rows =
      picture.height < 0 ? -std::int64_t{picture.height} : std::int64_t{picture.height};
  huge = rows > max_rows;
  if (huge || !split_whole) return false;
  std::size_t next = 1;
  for (int line = 0; line < 3; ++line, ++next) {
    picture.palette.emplace_back();
    if (next >= records.size() ||
        !values_line(records[next], palette_values, separator, picture.palette.back())) {
      return false;
    }
  }
  const auto width = static_cast<std::size_t>(picture.width);
  for (std::int64_t row = 0; row < rows; ++row, ++next) {
    picture.rows.emplace_back();
    if (next >= records.size()) {
      if (width > 0) return false;
      continue;
    }
    if (!values_line(records[next], width, separator, picture.rows.back())) return false;
  }
  for (; next < records.size(); ++next) {
    for (const ModelField& field : records[next]) {
      if (!blank(field)) return false;
    }
  }
  return true;
}

std::string model_bitmap(const ModelPicture& picture) {
  const auto row_size = static_cast<std::uint32_t>((picture.width + 3) / 4 * 4);
  const auto image = row_size * static_cast<std::uint32_t>(picture.rows.size());
  std::string out = "BM";
  for (const std::uint32_t value :
       {1078 + image, 0U, 1078U, 40U, static_cast<std::uint32_t>(picture.width),
        static_cast<std::uint32_t>(picture.height)}) {
    test::put_le32(out, value);
  }
  test::put_le16(out, 1);
  test::put_le16(out, 8);
  for (const std::uint32_t value : {0U, image, 2835U, 2835U, 0U, 0U}) test::put_le32(out, value);
  for (std::size_t i = 0; i < 256; ++i) {
    for (const auto& line : picture.palette) out.push_back(static_cast<char>(line[i]));
    out.push_back('\0');
  }
  for (const auto& row : picture.rows) {
    out.append(row.begin(), row.end());
    out.append(row_size - row.size(), '\0');
  }
  return out;
}

void no_counter(std::int64_t /*first*/, std::int64_t /*count*/) {}
void no_progress(std::int64_t /*first*/, std::int64_t /*count*/) {}

// palgrid's CSV of a bitmap.
std::string palgrid_csv(const std::string& bitmap) {
  test::MemorySource source(bitmap);
  ByteReader reader(source);
  const HeaderFields header = read_header(reader);
  test::MemorySink sink;
  CsvWriter writer(sink);
  convert_stream(header, reader, writer, no_progress);
  writer.finish();
  return sink.bytes();
}

// gridpal's stream steps over the text, with the plain values read as `plain` says.
struct Restored {
  bool size_read = false;
  bool fits = false;
  bool restored = false;
  SheetProblem problem;
  RefusedCells refused;
  std::string bitmap;
};

// The reader's kernels take no form wider than `limit`.
Restored restore(const std::uint8_t* data, std::size_t size, CsvReader::PlainValues plain,
                 std::size_t piece, KernelForm limit = KernelForm::avx512) {
  test::MemorySource source(std::string(reinterpret_cast<const char*>(data), size), piece);
  CsvText text(source);
  set_kernel_limit(limit);
  CsvReader sheet(text, plain);
  set_kernel_limit(KernelForm::avx512);
  test::MemorySink sink;
  BitmapWriter writer(sink, size % 2 == 1, 4096);
  Restored out;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t file_size = 0;
  out.size_read = sheet.read_size_line(width, height);
  out.fits = out.size_read && bitmap_file_size(width, height, file_size);
  out.restored = out.fits && restore_stream(sheet, writer, width, height, no_counter);
  writer.finish();
  out.problem = sheet.problem();
  out.refused = sheet.refused_cells();
  out.bitmap = sink.bytes();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ModelPicture expected;
  bool huge = false;
  const bool accepted = model(data, size, expected, huge);
  if (huge) return 0;

  const Restored fast = restore(data, size, CsvReader::PlainValues::fastest, 1 + size % 97);
  // The block loop against the field reader, its plain model: the same refusal, in the same
  // place, or the same bitmap.
  const Restored plain = restore(data, size, CsvReader::PlainValues::fields, 1 + size % 89);
  const Restored portable = restore(data, size, CsvReader::PlainValues::portable, 1 + size % 83);
  // The fastest reader in the kernel's plainer forms, where the processor has them.
  std::vector<Restored> others = {plain, portable};
  others.push_back(
      restore(data, size, CsvReader::PlainValues::fastest, 1 + size % 79, KernelForm::portable));
  others.push_back(
      restore(data, size, CsvReader::PlainValues::fastest, 1 + size % 73, KernelForm::sse2));
  if (plain_rows_avx2_available() && plain_rows_avx512_available()) {
    others.push_back(
        restore(data, size, CsvReader::PlainValues::fastest, 1 + size % 71, KernelForm::avx2));
  }
  const SheetProblem& problem = fast.problem;
  const auto same = [](const SheetProblem& a, const SheetProblem& b) {
    return a.kind == b.kind && a.line == b.line && a.column == b.column && a.found == b.found;
  };
  for (const Restored& other : others) {
    if (fast.restored != other.restored || fast.size_read != other.size_read ||
        fast.fits != other.fits || !same(problem, other.problem) ||
        fast.refused.count != other.refused.count ||
        !std::equal(fast.refused.first.begin(), fast.refused.first.end(),
                    other.refused.first.begin(), other.refused.first.end(), same) ||
        fast.bitmap != other.bitmap) {
      std::abort();
    }
  }

  if (fast.restored != accepted) std::abort();
  if (!fast.restored) {
    if (fast.size_read && !fast.fits) return 0;  // too large for a bitmap: refused on line 1
    // Refused at a problem that ended the reading, or at refused cells, or both; each names
    // a line and a column, and no more cells are listed than the bound.
    if (problem.kind == SheetProblem::Kind::none && fast.refused.count == 0) std::abort();
    if (problem.kind != SheetProblem::Kind::none && (problem.line < 1 || problem.column < 1)) {
      std::abort();
    }
    if (fast.refused.first.size() > RefusedCells::listed ||
        static_cast<std::int64_t>(fast.refused.first.size()) > fast.refused.count) {
      std::abort();
    }
    for (const SheetProblem& cell : fast.refused.first) {
      if (cell.line < 1 || cell.column < 1) std::abort();
    }
    return 0;
  }
  if (fast.bitmap != model_bitmap(expected)) std::abort();
  if (palgrid_csv(fast.bitmap) !=
      test::printf_csv(expected.width, expected.height, expected.palette, expected.rows)) {
    std::abort();
  }
  return 0;
}
