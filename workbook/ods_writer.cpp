#include "workbook/ods_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "workbook/workbook_parts.h"

namespace {

constexpr char table_name[] = "palgrid";

const std::string namespaces =
    std::string("xmlns:office=\"") + ods_office_namespace +
    "\" xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" xmlns:text=\"" +
    ods_text_namespace + "\" xmlns:table=\"" + ods_table_namespace +
    "\" xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
    "office:version=\"1.3\"";

constexpr char xml_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

const std::string manifest =
    std::string(xml_declaration) +
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
    "manifest:version=\"1.3\" manifest:media-type=\"" +
    ods_spreadsheet_type +
    "\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
    "manifest:media-type=\"text/xml\"/><manifest:file-entry manifest:full-path=\"styles.xml\" "
    "manifest:media-type=\"text/xml\"/><manifest:file-entry manifest:full-path=\"settings.xml\" "
    "manifest:media-type=\"text/xml\"/></manifest:manifest>";

// The rows up to `frozen` (the palette's) frozen, the cursor in the first pixel row, as Calc
// keeps a view. Both split modes say "frozen", the columns' at 0: Gnumeric freezes the rows
// only so.
std::string settings(std::int64_t frozen) {
  const std::string rows = std::to_string(frozen);
  return std::string(xml_declaration) + "<office:document-settings " + namespaces +
         "><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
         "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>"
         "<config:config-item config:name=\"ViewId\" "
         "config:type=\"string\">view1</config:config-item>"
         "<config:config-item-map-named config:name=\"Tables\"><config:config-item-map-entry "
         "config:name=\"" +
         table_name +
         "\"><config:config-item config:name=\"CursorPositionX\" config:type=\"int\">0"
         "</config:config-item><config:config-item config:name=\"CursorPositionY\" "
         "config:type=\"int\">" +
         rows +
         "</config:config-item><config:config-item "
         "config:name=\"HorizontalSplitMode\" config:type=\"short\">2</config:config-item>"
         "<config:config-item config:name=\"VerticalSplitMode\" config:type=\"short\">2"
         "</config:config-item><config:config-item config:name=\"HorizontalSplitPosition\" "
         "config:type=\"int\">0</config:config-item><config:config-item "
         "config:name=\"VerticalSplitPosition\" config:type=\"int\">" +
         rows +
         "</config:config-item>"
         "<config:config-item config:name=\"ActiveSplitRange\" config:type=\"short\">2"
         "</config:config-item><config:config-item config:name=\"PositionLeft\" "
         "config:type=\"int\">0</config:config-item><config:config-item "
         "config:name=\"PositionRight\" "
         "config:type=\"int\">0</config:config-item><config:config-item "
         "config:name=\"PositionTop\" "
         "config:type=\"int\">0</config:config-item><config:config-item "
         "config:name=\"PositionBottom\" config:type=\"int\">" +
         rows +
         "</config:config-item>"
         "</config:config-item-map-entry></config:config-item-map-named><config:config-item "
         "config:name=\"ActiveTable\" config:type=\"string\">" +
         table_name +
         "</config:config-item></config:config-item-map-entry></config:config-item-map-indexed>"
         "</config:config-item-set></office:settings></office:document-settings>";
}

// Square cells of 25 pixels at 96 pixels an inch, as the Excel workbook's rows.
constexpr char cell_size[] = "0.2604in";

// The validation that every palette and pixel cell names, and C1's.
constexpr char validation_name[] = "v";
constexpr char marker_validation_name[] = "w";

// A pixel cell of a value from 0 to 255, made once: of the conditional style "p", with its
// number as the cell's text too, which readers other than Calc show.
constexpr std::size_t cell_copy_size = 160;
using OdsCell = CellText<cell_copy_size>;

std::array<OdsCell, 256> pixel_cell_texts() {
  std::array<OdsCell, 256> cells{};
  for (int value = 0; value < 256; ++value) {
    OdsCell& cell = cells[static_cast<std::size_t>(value)];
    const int size = std::snprintf(
        cell.text, sizeof cell.text,
        "<table:table-cell table:style-name=\"p\" table:content-validation-name=\"v\" "
        "office:value-type=\"float\" office:value=\"%d\"><text:p>%d</text:p>"
        "</table:table-cell>",
        value, value);
    cell.size = static_cast<std::uint8_t>(size);
  }
  return cells;
}

// What every cell's style gives, as not every reader takes it from the "Default" style that
// the cell styles are derived from: the number in the middle of the cell, in an 8-point Arial
// (the text's properties, then those of `text_more`).
std::string cell_look(const char* align = "center", const std::string& text_more = "") {
  return std::string("<style:paragraph-properties fo:text-align=\"") + align +
         "\"/><style:text-properties style:font-name=\"Arial\" fo:font-family=\"Arial\" "
         "fo:font-size=\"8pt\"" +
         text_more + "/>";
}
constexpr char middle[] = "<style:table-cell-properties style:vertical-align=\"middle\"/>";

const std::array<OdsCell, 256> cell_texts = pixel_cell_texts();
const std::size_t max_cell_size = cell_texts[255].size;
constexpr char row_start[] = "<table:table-row table:style-name=\"ro\">";
constexpr char row_end[] = "</table:table-row>";
constexpr std::size_t row_size = sizeof row_start - 1 + sizeof row_end - 1;

// The style that shows entry n's colour, and the number in black or white, whichever stands
// out more from the fill's brightness.
std::string entry_style_name(int entry) { return "palgrid_" + std::to_string(entry); }

std::string colour(unsigned red, unsigned green, unsigned blue) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
  return text;
}

// "palgrid.A5:palgrid.X20" for the range "A5:X20".
std::string table_range(const std::string& range) {
  const std::size_t colon = range.find(':');
  return std::string(table_name) + "." + range.substr(0, colon) + ":" + table_name + "." +
         range.substr(colon + 1);
}

}  // namespace

OdsWriter::OdsWriter(ByteSink& sink, std::size_t scratch_read) : SheetWriter(sink, scratch_read) {}

void OdsWriter::begin_sheet() {
  zip_.write_stored_member(ods_mimetype_part, ods_spreadsheet_type);
  const std::int64_t columns = std::max<std::int64_t>(width_, 256);
  // The most XML the table can take: past 4 GiB (deflated or not) it needs Zip64 sizes.
  const auto bound = static_cast<std::uint64_t>(pixel_rows_) *
                         (static_cast<std::uint64_t>(width_) * max_cell_size + row_size) +
                     std::uint64_t{256} * (5 * 192 + 160) + 65536;
  zip_.begin_member(ods_content_part, may_pass_4_gib(bound));
  // The pixel cells' style: in Calc the conditional formats after the table give the colours,
  // in other readers its conditions (as Calc writes them beside its own form).
  std::string conditions;
  for (int entry = 0; entry < 256; ++entry) {
    conditions += "<style:map style:condition=\"cell-content()=" + std::to_string(entry) +
                  "\" style:apply-style-name=\"" + entry_style_name(entry) +
                  "\" style:base-cell-address=\"" + table_name + "." +
                  cell_name(1, last_palette_row() + 1) + "\"/>";
  }
  const std::string pixel_cells = pixel_range();
  // Printed, the pixel rows only, on pages as wide as the picture.
  const std::string print_ranges =
      pixel_cells.empty() ? "" : " table:print-ranges=\"" + table_range(pixel_cells) + "\"";
  append(std::string(xml_declaration) + "<office:document-content " + namespaces +
         "><office:automatic-styles><style:style style:name=\"co\" "
         "style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
         cell_size +
         "\"/></style:style><style:style style:name=\"ro\" style:family=\"table-row\">"
         "<style:table-row-properties style:row-height=\"" +
         cell_size +
         "\" style:use-optimal-row-height=\"false\"/></style:style><style:style "
         "style:name=\"ta\" style:family=\"table\" style:master-page-name=\"Default\">"
         "<style:table-properties table:display=\"true\"/></style:style><style:style "
         "style:name=\"word\" style:family=\"table-cell\" style:parent-style-name=\"Default\">" +
         middle + cell_look("start") +
         "</style:style><style:style style:name=\"size\" style:family=\"table-cell\" "
         "style:parent-style-name=\"Default\"><style:table-cell-properties "
         "style:shrink-to-fit=\"true\" style:vertical-align=\"middle\"/>" +
         cell_look() +
         "</style:style><style:style style:name=\"p\" style:family=\"table-cell\" "
         "style:parent-style-name=\"Default\">" +
         middle + cell_look() + conditions +
         "</style:style></office:automatic-styles>"
         "<office:body><office:spreadsheet><table:content-validations><table:content-validation "
         "table:name=\"" +
         validation_name +
         "\" table:condition=\"of:cell-content-is-whole-number() and "
         "cell-content-is-between(0,255)\" table:allow-empty-cell=\"true\" "
         "table:base-cell-address=\"" +
         table_name + ".A2\"><table:error-message table:message-type=\"stop\" table:title=\"" +
         validation_title + "\" table:display=\"true\"><text:p>" + validation_message +
         "</text:p></table:error-message></table:content-validation>"
         // C1 says what its word does when it is selected, and takes only the word.
         "<table:content-validation table:name=\"" +
         marker_validation_name + "\" table:condition=\"of:cell-content-is-in-list(&quot;" +
         top_down_marker +
         "&quot;)\" table:allow-empty-cell=\"true\" table:display-list=\"unsorted\" "
         "table:base-cell-address=\"" +
         table_name + ".C1\"><table:help-message table:title=\"" + marker_title +
         "\" table:display=\"true\"><text:p>" + marker_prompt +
         "</text:p></table:help-message><table:error-message table:message-type=\"stop\" "
         "table:title=\"" +
         marker_title + "\" table:display=\"true\"><text:p>" + marker_error +
         "</text:p></table:error-message></table:content-validation></table:content-validations>"
         "<table:table table:name=\"" +
         table_name + "\" table:style-name=\"ta\"" + print_ranges +
         "><table:table-column table:style-name=\"co\" "
         "table:number-columns-repeated=\"" +
         std::to_string(columns) + "\"/>" + row_start);
  // The width and the height shrink to fit their square cells.
  char line[640];
  const int size = std::snprintf(
      line, sizeof line,
      "<table:table-cell table:style-name=\"size\" office:value-type=\"float\" "
      "office:value=\"%d\"><text:p>%d</text:p></table:table-cell><table:table-cell "
      "table:style-name=\"size\" office:value-type=\"float\" office:value=\"%d\"><text:p>%d"
      "</text:p></table:table-cell><table:table-cell table:style-name=\"word\" "
      "table:content-validation-name=\"w\" office:value-type=\"string\"><text:p>%s</text:p>"
      "</table:table-cell>%s%s%s",
      line_width_, line_width_, height_, height_, top_down_marker,
      alpha_ ? "<table:table-cell table:style-name=\"word\" office:value-type=\"string\">"
               "<text:p>"
             : "",
      alpha_ ? alpha_marker : "", alpha_ ? "</text:p></table:table-cell>" : "");
  append(line, static_cast<std::size_t>(size));
  append(row_end, sizeof row_end - 1);
}

void OdsWriter::write_palette_row(std::int64_t /*number*/, const std::uint8_t* values,
                                  std::size_t count) {
  append(row_start, sizeof row_start - 1);
  // Each entry's cells in its colour, by the same style as its conditional format.
  for (std::size_t entry = 0; entry < count; ++entry) {
    char cell[256];
    const int size = std::snprintf(
        cell, sizeof cell,
        "<table:table-cell table:style-name=\"palgrid_%zu\" table:content-validation-name=\"%s\" "
        "office:value-type=\"float\" office:value=\"%d\"><text:p>%d</text:p>"
        "</table:table-cell>",
        entry % 256, validation_name, values[entry], values[entry]);
    append(cell, static_cast<std::size_t>(size));
  }
  append(row_end, sizeof row_end - 1);
}

void OdsWriter::write_pixel_row(std::int64_t /*number*/, const std::uint8_t* values,
                                std::size_t count) {
  append(row_start, sizeof row_start - 1);
  put_cells(cell_texts, max_cell_size, values, count);
  append(row_end, sizeof row_end - 1);
}

void OdsWriter::end_sheet() {
  std::string rules;
  // One rule for every entry, used or not, so that any number typed in shows its colour.
  const std::string pixel_cells = pixel_range();
  if (!pixel_cells.empty()) {
    rules =
        "<calcext:conditional-formats><calcext:conditional-format "
        "calcext:target-range-address=\"" +
        table_range(pixel_cells) + "\">";
    for (int entry = 0; entry < 256; ++entry) {
      rules += "<calcext:condition calcext:apply-style-name=\"" + entry_style_name(entry) +
               "\" calcext:value=\"=" + std::to_string(entry) + "\" calcext:base-cell-address=\"" +
               table_name + "." + cell_name(1, last_palette_row() + 1) + "\"/>";
    }
    rules += "</calcext:conditional-format></calcext:conditional-formats>";
  }
  append(rules + "</table:table></office:spreadsheet></office:body></office:document-content>");
  write_out();
  zip_.end_member();
  write_fixed_member("styles.xml", styles());
  write_fixed_member("settings.xml", settings(last_palette_row()));
  write_fixed_member("META-INF/manifest.xml", manifest);
}

std::string OdsWriter::styles() const {
  std::string entries;
  for (int entry = 0; entry < 256; ++entry) {
    const unsigned blue = palette_[0][entry];
    const unsigned green = palette_[1][entry];
    const unsigned red = palette_[2][entry];
    const bool dark = 299 * red + 587 * green + 114 * blue < 128000;
    const unsigned font = dark ? 255 : 0;
    entries += "<style:style style:name=\"" + entry_style_name(entry) +
               "\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
               "<style:table-cell-properties fo:background-color=\"" +
               (alpha_values_[entry] == 0 ? std::string("transparent") : colour(red, green, blue)) +
               "\" style:vertical-align=\"middle\"/>" +
               cell_look("center", " fo:color=\"" + colour(font, font, font) + "\"") +
               "</style:style>";
  }
  return std::string(xml_declaration) + "<office:document-styles " + namespaces +
         "><office:styles><style:style style:name=\"Default\" style:family=\"table-cell\">"
         "<style:table-cell-properties "
         "style:vertical-align=\"middle\"/><style:paragraph-properties "
         "fo:text-align=\"center\"/><style:text-properties style:font-name=\"Arial\" "
         "fo:font-family=\"Arial\" fo:font-size=\"8pt\"/></style:style>" +
         entries +
         "</office:styles><office:automatic-styles><style:page-layout style:name=\"pm\">"
         "<style:page-layout-properties style:scale-to-X=\"1\"/><style:header-style/>"
         "<style:footer-style/></style:page-layout></office:automatic-styles>"
         "<office:master-styles><style:master-page style:name=\"Default\" "
         "style:page-layout-name=\"pm\"><style:header style:display=\"false\"/><style:footer "
         "style:display=\"false\"/></style:master-page></office:master-styles>"
         "</office:document-styles>";
}
