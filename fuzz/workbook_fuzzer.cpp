// Fuzzes gridpal's workbook reader: the zip, the sheet's XML, and the cells turned into CSV
// text. Every input is read three ways:
// - as a whole file, through the zip reader, when it starts like a zip;
// - as a sheet's XML, which must be read or found broken, never crash;
// - as a grid of fields (lines split at LF, fields at commas) that is written as a sheet's
//   XML, its numbers in the forms workbooks hold them, its other fields as text cells, and
//   read back: the result must be the CSV reader's on the same values, the same refusal in
//   the same row and column, or the same bitmap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/bitmap_writer.h"
#include "csv/csv_reader.h"
#include "csv/csv_text.h"
#include "restore/restore_stream.h"
#include "tests/memory_io.h"
#include "workbook/cell_names.h"
#include "workbook/sheet_xml.h"
#include "workbook/workbook_reader.h"

namespace {

void no_counter(std::int64_t, std::int64_t) {}

struct Restored {
  bool restored = false;
  SheetProblem problem;
  std::string bitmap;
};

Restored restore(ByteSource& csv) {
  CsvText text(csv);
  CsvReader sheet(text, CsvReader::PlainValues::fastest, 8192);
  test::MemorySink sink;
  BitmapWriter writer(sink, false, 4096);
  Restored out;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t file_size = 0;
  out.restored = sheet.read_size_line(width, height) &&
                 bitmap_file_size(width, height, file_size) &&
                 static_cast<std::uint64_t>(file_size) < (std::uint64_t{1} << 24) &&
                 restore_stream(sheet, writer, width, height, no_counter);
  writer.finish();
  out.problem = sheet.problem();
  out.bitmap = sink.bytes();
  return out;
}

bool digits_only(const std::string& field) {
  if (field.empty() || field.size() > 18) return false;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "&#" + std::to_string(byte < 0x20 ? 0x2400 + byte : byte) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

// The grid as sheet XML and as the CSV that must read the same: a text cell is "x" there.
void grid_forms(const std::uint8_t* data, std::size_t size, std::string& xml, std::string& csv) {
  xml = "<worksheet><sheetData>";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (int row = 1; start < input.size(); ++row) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    xml += row % 3 == 0 ? "<row>" : "<row r=\"" + std::to_string(row) + "\">";
    int column = 0;
    int written = 0;  // the last column written: a cell without its name follows it
    for (std::size_t from = 0; from <= line.size();) {
      std::size_t comma = line.find(',', from);
      if (comma == std::string::npos) comma = line.size();
      const std::string field = line.substr(from, comma - from);
      from = comma + 1;
      ++column;
      if (column > 1) csv += ',';
      if (field.empty()) continue;  // a cell left out
      const std::string name = column_letters(column) + std::to_string(row);
      const bool follows = column == written + 1;
      written = column;
      if (!digits_only(field)) {
        csv += 'x';
        xml += "<c r=\"" + name + "\" t=\"inlineStr\"><is><t>" + escaped(field) + "</t></is></c>";
        continue;
      }
      csv += field;
      const int form = (row + column + static_cast<int>(size)) % 5;
      switch (form == 0 && !follows ? 1 : form) {
        case 0:
          xml += "<c><v>" + field + "</v></c>";
          break;
        case 1:
          xml += "<c r=\"" + name + "\"><v>" + field + "</v></c>";
          break;
        case 2:
          xml += "<c r=\"" + name + "\" s=\"3\" t=\"n\"><v>" + field + "</v></c>";
          break;
        case 3:
          xml += "<c r=\"" + name + "\"><f>A1</f><v>" + field + ".0</v></c>";
          break;
        default:
          xml += "<c r=\"" + name + "\">\n <v>" + field + "E0</v>\n</c>";
          break;
      }
    }
    xml += "</row>";
    csv += '\n';
  }
  xml += "</sheetData></worksheet>";
}

void read_as_zip(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return;
  std::fwrite(data, 1, size, file);
  std::rewind(file);
  WorkbookReader workbook(file);
  if (workbook.open() == WorkbookProblem::none) {
    unsigned char buffer[4096];
    while (workbook.text().read(buffer, sizeof buffer) > 0) {
    }
    std::string shown;
    workbook.text_at(1, 1, found_limit, shown);
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') read_as_zip(data, size);

  {
    test::MemorySource xml(std::string(reinterpret_cast<const char*>(data), size), 1 + size % 61);
    SheetXmlText text(xml);
    restore(text);
  }

  std::string xml;
  std::string csv;
  grid_forms(data, size, xml, csv);
  test::MemorySource xml_source(xml, 1 + size % 53);
  SheetXmlText from_xml(xml_source);
  const Restored workbook = restore(from_xml);
  test::MemorySource csv_source(csv);
  const Restored text = restore(csv_source);
  if (from_xml.broken()) std::abort();  // it wrote well-formed XML
  const SheetProblem& a = workbook.problem;
  const SheetProblem& b = text.problem;
  if (workbook.restored != text.restored || a.kind != b.kind || a.line != b.line ||
      a.column != b.column || workbook.bitmap != text.bitmap) {
    std::abort();
  }
  return 0;
}
