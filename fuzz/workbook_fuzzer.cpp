// Fuzzes gridpal's workbook reader: the zip, the sheet's XML, and the cells turned into CSV
// text. Every input is read three ways:
// - as a whole file, through the zip reader, when it starts like a zip;
// - as a sheet's XML, which must be read or found broken, never crash;
// - as an OpenDocument table's XML, likewise;
// - as a grid of fields (lines split at LF, fields at commas) that is written as a sheet's
//   XML and as an OpenDocument table, its numbers in the forms workbooks hold them (runs of
//   equal cells and rows repeated in the table), its other fields as text cells, and read
//   back: each result must be the CSV reader's on the same values, the same refusal in the
//   same row and column, or the same bitmap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/bitmap_writer.h"
#include "csv/csv_reader.h"
#include "csv/csv_text.h"
#include "io/grid_writer.h"
#include "restore/restore_stream.h"
#include "tests/memory_io.h"
#include "workbook/cell_names.h"
#include "workbook/ods_table.h"
#include "workbook/sheet_text.h"
#include "workbook/sheet_xml.h"
#include "workbook/workbook_reader.h"

namespace {

void no_counter(std::int64_t, std::int64_t) {}

struct Restored {
  bool restored = false;
  SheetProblem problem;
  RefusedCells refused;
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
  out.refused = sheet.refused_cells();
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
        // A text: the marker words in row 1, a number stored as text as its own field in a
        // CSV, any other text the placeholder.
        std::string number;
        const bool marker = row == 1 && (is_marker_word(field, top_down_marker) ||
                                         is_marker_word(field, alpha_marker));
        csv += marker ? field : text_number_field(field, number) ? number : std::string("x");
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

// The grid as an OpenDocument table: a run of equal fields as one repeated cell, a run of
// equal lines as one repeated row, empty fields as empty cells.
std::string grid_table(const std::uint8_t* data, std::size_t size) {
  std::string xml =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table>";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t same = 1;
    // Row 1 stands alone: the marker is read there only.
    while (i > 0 && i + same < lines.size() && lines[i + same] == lines[i]) ++same;
    xml += "<table:table-row table:number-rows-repeated=\"" + std::to_string(same) + "\">";
    std::vector<std::string> fields;
    for (std::size_t from = 0; from <= lines[i].size();) {
      std::size_t comma = lines[i].find(',', from);
      if (comma == std::string::npos) comma = lines[i].size();
      fields.push_back(lines[i].substr(from, comma - from));
      from = comma + 1;
    }
    for (std::size_t f = 0; f < fields.size();) {
      std::size_t run = 1;
      while (f + run < fields.size() && fields[f + run] == fields[f]) ++run;
      xml += "<table:table-cell table:number-columns-repeated=\"" + std::to_string(run) + "\"";
      if (fields[f].empty()) {
        xml += "/>";
      } else if (digits_only(fields[f])) {
        xml += " office:value-type=\"float\" office:value=\"" + fields[f] + "\"><text:p>" +
               fields[f] + "</text:p></table:table-cell>";
      } else {
        xml += " office:value-type=\"string\"><text:p>" + escaped(fields[f]) +
               "</text:p></table:table-cell>";
      }
      f += run;
    }
    xml += "</table:table-row>";
    i += same;
  }
  return xml + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

bool same_place(const SheetProblem& a, const SheetProblem& b) {
  return a.kind == b.kind && a.line == b.line && a.column == b.column;
}

bool same_outcome(const Restored& a, const Restored& b) {
  return a.restored == b.restored && same_place(a.problem, b.problem) &&
         a.refused.count == b.refused.count &&
         std::equal(a.refused.first.begin(), a.refused.first.end(), b.refused.first.begin(),
                    b.refused.first.end(), same_place) &&
         a.bitmap == b.bitmap;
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
  {
    test::MemorySource xml(std::string(reinterpret_cast<const char*>(data), size), 1 + size % 59);
    OdsTableText text(xml);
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
  if (!same_outcome(workbook, text)) std::abort();
  test::MemorySource table_source(grid_table(data, size), 1 + size % 47);
  OdsTableText from_table(table_source);
  const Restored table = restore(from_table);
  if (from_table.broken()) std::abort();
  // A table has no empty rows after its last cell (Calc's million empty rows are nothing): the
  // CSV to compare with, without its trailing lines of empty fields.
  std::string trimmed = csv;
  while (!trimmed.empty()) {
    const std::size_t before =
        trimmed.size() >= 2 ? trimmed.rfind('\n', trimmed.size() - 2) : std::string::npos;
    const std::size_t from = before == std::string::npos ? 0 : before + 1;
    if (trimmed.find_first_not_of(",\n", from) != std::string::npos) break;
    trimmed.resize(from);
  }
  test::MemorySource trimmed_source(trimmed);
  if (!same_outcome(table, restore(trimmed_source))) std::abort();
  return 0;
}
