#include "workbook/xlsx_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "workbook/workbook_parts.h"

namespace {

constexpr char xml_declaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr char main_namespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* relationships_namespace = xlsx_relationships_namespace;

const std::string content_types =
    std::string(xml_declaration) +
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

const std::string package_relationships =
    std::string(xml_declaration) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"" +
    relationships_namespace + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

// The workbook, printing `print_area` ("$A$5:$X$20") where it is not empty.
std::string workbook(const std::string& print_area) {
  return std::string(xml_declaration) + "<workbook xmlns=\"" + main_namespace + "\" xmlns:r=\"" +
         relationships_namespace +
         "\"><sheets><sheet name=\"palgrid\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" +
         (print_area.empty() ? ""
                             : "<definedNames><definedName name=\"_xlnm.Print_Area\" "
                               "localSheetId=\"0\">palgrid!" +
                                   print_area + "</definedName></definedNames>") +
         "</workbook>";
}

const std::string workbook_relationships =
    std::string(xml_declaration) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"" +
    relationships_namespace +
    "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"" +
    relationships_namespace + "/styles\" Target=\"styles.xml\"/></Relationships>";

// Square cells of 25 pixels at 96 pixels an inch, as the .ods's. A row is 18.75 points. A
// column's width counts the widths of a digit of the 8-point Arial: Calc makes it that many
// digits of 4.45 points (18.76 points), Excel that many digits of 6 pixels with 5 of margin,
// rounded down (25 pixels).
constexpr char column_width[] = "4.21875";
constexpr char row_start_text[] = "\" ht=\"18.75\" customHeight=\"1\">";

// A cell is named by three parts, each made once: its column's start ("<c r=\"AB", for
// each column), its row's number ("17\"", for each row), and the rest of a cell of a value
// from 0 to 255 ("><v>17</v></c>", made here). Each is copied whole and followed at its size.
constexpr std::size_t cell_copy_size = 16;  // "><v>255</v></c>"
using XlsxCell = CellText<cell_copy_size>;

const std::array<XlsxCell, 256> cell_texts = cell_texts_of<cell_copy_size>("><v>%d</v></c>");
constexpr std::size_t max_row_start = 64;  // '<row r="1048576" ht=…>' and '</row>'

// The longest cell of a sheet `columns` wide and `rows` tall: '<c r="XFD1048576"><v>255</v></c>'
// at the most.
std::size_t longest_cell(std::int64_t columns, std::int64_t rows) {
  return 6 + column_letters(columns).size() + std::to_string(rows).size() + 1 + 15;
}

// "FFRRGGBB": an opaque colour.
std::string argb(unsigned red, unsigned green, unsigned blue) {
  char text[9];
  std::snprintf(text, sizeof text, "FF%02X%02X%02X", red, green, blue);
  return text;
}

}  // namespace

bool sheet_needs_zip64(std::int32_t width, std::int64_t pixel_rows) {
  // The most XML the sheet can take: past 4 GiB (deflated or not) it needs Zip64 sizes.
  const std::size_t cell = longest_cell(std::max(width, 256), pixel_rows + 5);
  const auto bound = static_cast<std::uint64_t>(pixel_rows) *
                         (static_cast<std::uint64_t>(width) * cell + max_row_start) +
                     std::uint64_t{256} * 4 * cell + 65536;
  return may_pass_4_gib(bound);
}

XlsxWriter::XlsxWriter(ByteSink& sink, std::size_t scratch_read)
    : SheetWriter(sink, scratch_read) {}

void XlsxWriter::begin_sheet() {
  const std::int64_t columns = std::max<std::int64_t>(width_, 256);
  const std::int64_t rows = last_palette_row() + pixel_rows_;
  const std::string first_pixel = cell_name(1, last_palette_row() + 1);
  const std::string pixel_cells = pixel_range();
  std::string print_area;
  if (!pixel_cells.empty()) {
    print_area = "$" + column_letters(1) + "$" + std::to_string(last_palette_row() + 1) + ":$" +
                 column_letters(width_) + "$" + std::to_string(rows);
  }
  write_fixed_member("[Content_Types].xml", content_types);
  write_fixed_member("_rels/.rels", package_relationships);
  write_fixed_member("xl/workbook.xml", workbook(print_area));
  write_fixed_member("xl/_rels/workbook.xml.rels", workbook_relationships);
  heads_.assign(static_cast<std::size_t>(columns), XlsxHead{});
  for (std::int64_t column = 1; column <= columns; ++column) {
    XlsxHead& head = heads_[static_cast<std::size_t>(column - 1)];
    const std::string text = "<c r=\"" + column_letters(column);
    std::memcpy(head.text, text.data(), text.size());
    head.size = static_cast<std::uint8_t>(text.size());
  }
  longest_cell_ = longest_cell(columns, rows);
  zip_.begin_member("xl/worksheets/sheet1.xml", sheet_needs_zip64(width_, pixel_rows_));
  // The rows above the first pixel row stay in view, and the page takes the picture's width.
  append(std::string(xml_declaration) + "<worksheet xmlns=\"" + main_namespace + "\" xmlns:r=\"" +
         relationships_namespace +
         "\"><sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"A1:" +
         cell_name(columns, rows) +
         "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"" +
         std::to_string(last_palette_row()) + "\" topLeftCell=\"" + first_pixel +
         "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" "
         "activeCell=\"" +
         first_pixel + "\" sqref=\"" + first_pixel +
         "\"/></sheetView></sheetViews>"
         "<sheetFormatPr defaultRowHeight=\"18.75\" customHeight=\"1\"/><cols><col min=\"1\" "
         "max=\"" +
         std::to_string(columns) + "\" width=\"" + column_width +
         "\" customWidth=\"1\"/></cols><sheetData>");
  begin_row(1);
  // The width and the height shrink to fit their square cells (style 1).
  char line[320];
  const int size = std::snprintf(
      line, sizeof line,
      "<c r=\"A1\" s=\"1\"><v>%d</v></c><c r=\"B1\" s=\"1\"><v>%d</v></c><c r=\"C1\" "
      "t=\"inlineStr\"><is><t>%s</t></is></c>%s%s%s",
      line_width_, height_, top_down_marker, alpha_ ? "<c r=\"D1\" t=\"inlineStr\"><is><t>" : "",
      alpha_ ? alpha_marker : "", alpha_ ? "</t></is></c>" : "");
  append(line, static_cast<std::size_t>(size));
  end_row();
}

void XlsxWriter::begin_row(std::int64_t number) {
  reserve(max_row_start);
  char* const start = out();
  char* to = start;
  static constexpr char row_start[] = "<row r=\"";
  std::memcpy(to, row_start, sizeof row_start - 1);
  char* const digits = to + 8;
  to = std::to_chars(digits, to + 32, number).ptr;
  row_name_.size = static_cast<std::uint8_t>(to - digits + 1);
  std::memcpy(row_name_.text, digits, row_name_.size - 1U);
  row_name_.text[row_name_.size - 1U] = '"';
  std::memcpy(to, row_start_text, sizeof row_start_text - 1);
  advance(static_cast<std::size_t>(to + sizeof row_start_text - 1 - start));
}

void XlsxWriter::end_row() { append("</row>", 6); }

void XlsxWriter::write_palette_row(std::int64_t number, const std::uint8_t* values,
                                   std::size_t count) {
  write_pixel_row(number, values, count);
}

void XlsxWriter::write_pixel_row(std::int64_t number, const std::uint8_t* values,
                                 std::size_t count) {
  begin_row(number);
  put_named_cells(heads_.data(), row_name_, cell_texts, longest_cell_, values,
                  std::min(count, heads_.size()));
  end_row();
}

// The formats after the 256 entries': the refused cell's mark and the changed palette cell's.
constexpr int refused_format = 256;
constexpr int changed_format = 257;

std::string XlsxWriter::rules() const {
  std::string text;
  int priority = 0;
  const auto rule = [&priority](const char* type, int format, const std::string& formula,
                                const char* more = "") {
    return std::string("<cfRule type=\"") + type + "\" dxfId=\"" + std::to_string(format) +
           "\" priority=\"" + std::to_string(++priority) + "\"" + more + "><formula>" + formula +
           "</formula></cfRule>";
  };
  // The pixel cells: the mark of a cell no colour can show, then one rule for every entry,
  // used or not, each with the format of the same number, so that any number typed in shows
  // its entry's colour at once.
  const std::string pixel_cells = pixel_range();
  if (!pixel_cells.empty()) {
    text += "<conditionalFormatting sqref=\"" + pixel_cells + "\">";
    text += rule("expression", refused_format,
                 refused_formula(cell_name(1, last_palette_row() + 1), false), " stopIfTrue=\"1\"");
    for (int entry = 0; entry < 256; ++entry) {
      text += rule("cellIs", entry, std::to_string(entry), " operator=\"equal\"");
    }
    text += "</conditionalFormatting>";
  }
  // The palette's columns: each entry's three cells show its colour, unless marked as refused
  // or as changed from the value written.
  for (int entry = 0; entry < 256; ++entry) {
    const std::int64_t column = entry + 1;
    const std::string top = cell_name(column, 2);
    const std::uint8_t written[3] = {palette_[0][entry], palette_[1][entry], palette_[2][entry]};
    // One statement each, so that the priorities rise in this order.
    text += "<conditionalFormatting sqref=\"" + top + ":" + cell_name(column, 4) + "\">";
    text += rule("expression", refused_format, refused_formula(top, false), " stopIfTrue=\"1\"");
    text += rule("expression", changed_format, changed_formula(top, written, false),
                 " stopIfTrue=\"1\"");
    text += rule("expression", entry, "TRUE") + "</conditionalFormatting>";
  }
  if (alpha_) {  // the alpha values: marked where refused
    text += "<conditionalFormatting sqref=\"A5:" + cell_name(256, 5) + "\">";
    text += rule("expression", refused_format, refused_formula("A5", false)) +
            "</conditionalFormatting>";
  }
  // Whole numbers from 0 to 255 in the palette and the pixel cells: anything else typed in
  // is refused by the spreadsheet as it is typed (a paste is not checked: it is marked, and
  // gridpal still checks it). A palette cell, selected, says what a change does; an alpha
  // value, whose change no cell shows, says nothing.
  const std::string palette_cells = "A2:" + cell_name(256, 4);
  const auto whole_numbers = [](const std::string& cells, const std::string& prompt) {
    return std::string("<dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" ") +
           prompt + "showErrorMessage=\"1\" errorStyle=\"stop\" errorTitle=\"" + validation_title +
           "\" error=\"" + validation_message + "\" sqref=\"" + cells +
           "\"><formula1>0</formula1><formula2>255</formula2></dataValidation>";
  };
  const int count = 2 + (pixel_cells.empty() ? 0 : 1) + (alpha_ ? 1 : 0);
  text +=
      "<dataValidations count=\"" + std::to_string(count) + "\">" +
      whole_numbers(palette_cells, std::string("showInputMessage=\"1\" promptTitle=\"") +
                                       palette_title + "\" prompt=\"" + palette_prompt + "\" ") +
      (alpha_ ? whole_numbers("A5:" + cell_name(256, 5), "") : "") +
      (pixel_cells.empty() ? "" : whole_numbers(pixel_cells, ""));
  // C1 says what its word does when it is selected, and takes only the word (a list of it).
  text += std::string(
              "<dataValidation type=\"list\" allowBlank=\"1\" showInputMessage=\"1\" "
              "showErrorMessage=\"1\" errorStyle=\"stop\" promptTitle=\"") +
          marker_title + "\" prompt=\"" + marker_prompt + "\" errorTitle=\"" + marker_title +
          "\" error=\"" + marker_error + "\" sqref=\"C1\"><formula1>\"" + top_down_marker +
          "\"</formula1></dataValidation></dataValidations>";
  return text;
}

std::string XlsxWriter::styles() const {
  std::string formats;
  for (int entry = 0; entry < 256; ++entry) {
    const unsigned blue = palette_[0][entry];
    const unsigned green = palette_[1][entry];
    const unsigned red = palette_[2][entry];
    // The number in black or white, whichever stands out more from the fill's brightness.
    const bool dark = 299 * red + 587 * green + 114 * blue < 128000;
    const std::string fill = argb(red, green, blue);
    const unsigned font = dark ? 255 : 0;
    formats += "<dxf><font><color rgb=\"";
    formats += argb(font, font, font);
    formats += "\"/></font>";
    // A fully transparent entry's cells stay unfilled.
    if (alpha_values_[entry] != 0) {
      formats += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
      formats += fill;
      formats += "\"/><bgColor rgb=\"";
      formats += fill;
      formats += "\"/></patternFill></fill>";
    }
    formats += "</dxf>";
  }
  // The marks: a red trellis (Excel) and a red frame, whatever reader shows the pattern as a
  // plain colour; and for a changed palette cell, black hatching and a black frame.
  const auto mark = [](const char* pattern, const char* colour) {
    const std::string side = std::string(" style=\"thin\"><color rgb=\"") + colour + "\"/>";
    return std::string(
               "<dxf><font><b/><color rgb=\"FF000000\"/></font><fill><patternFill "
               "patternType=\"") +
           pattern + "\"><fgColor rgb=\"" + colour +
           "\"/><bgColor rgb=\"FFFFFFFF\"/></patternFill></fill><border><left" + side +
           "</left><right" + side + "</right><top" + side + "</top><bottom" + side +
           "</bottom></border></dxf>";
  };
  formats += mark("darkTrellis", "FFFF0000") + mark("lightUp", "FF000000");
  return std::string(xml_declaration) + "<styleSheet xmlns=\"" + main_namespace +
         "\"><fonts count=\"1\"><font><sz val=\"8\"/><name val=\"Arial\"/><family val=\"2\"/>"
         "</font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\">"
         "<border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\"><alignment "
         "horizontal=\"center\" vertical=\"center\"/></xf><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\"><alignment "
         "horizontal=\"center\" vertical=\"center\" shrinkToFit=\"1\"/></xf></cellXfs><cellStyles "
         "count=\"1\">"
         "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs "
         "count=\"258\">" +
         formats + "</dxfs></styleSheet>";
}

void XlsxWriter::end_sheet() {
  // Printed, the picture fills the page's width, as many pages down as it takes.
  append("</sheetData>" + rules() + "<pageSetup fitToWidth=\"1\" fitToHeight=\"0\"/></worksheet>");
  write_out();
  zip_.end_member();
  write_fixed_member("xl/styles.xml", styles());
}
