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
constexpr char alpha_validation_name[] = "u";  // the alpha values': "v" without its message
constexpr char marker_validation_name[] = "w";

// A pixel cell of a value from 0 to 255, made once, with its number as the cell's text too,
// which readers other than Calc show. Its style, the conditional style "p", is its row's: one
// style over the picture's rows costs a reader far less than one on each cell (Gnumeric
// opens 512 x 512 cells in under a second, against minutes), and so the pixel cells name no
// validation either: where a value no colour shows is pasted or typed, the mark shows it.
constexpr std::size_t cell_copy_size = 112;
using OdsCell = CellText<cell_copy_size>;

std::array<OdsCell, 256> pixel_cell_texts() {
  std::array<OdsCell, 256> cells{};
  for (int value = 0; value < 256; ++value) {
    OdsCell& cell = cells[static_cast<std::size_t>(value)];
    const int size =
        std::snprintf(cell.text, sizeof cell.text,
                      "<table:table-cell office:value-type=\"float\" office:value=\"%d\"><text:p>%d"
                      "</text:p></table:table-cell>",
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
constexpr char pixel_row_start[] =
    "<table:table-row table:style-name=\"ro\" table:default-cell-style-name=\"p\">";
constexpr char row_end[] = "</table:table-row>";
// The columns past a picture narrower than the sheet's 256, in a pixel row: of the plain
// style, which no condition colours.
constexpr char plain_rest[] =
    "<table:table-cell table:style-name=\"Default\" table:number-columns-repeated=\"";
constexpr std::size_t row_size =
    sizeof pixel_row_start - 1 + sizeof plain_rest + 8 + sizeof row_end - 1;

// The styles of the marks, and a palette cell's style: its entry's colour, unless marked.
constexpr char refused_style[] = "palgrid_refused";
constexpr char changed_style[] = "palgrid_changed";
std::string palette_style_name(std::int64_t row, int entry) {
  return "palgrid_" + std::to_string(row) + "_" + std::to_string(entry);
}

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

// The validation of the palette's and the alpha values' cells.
constexpr char whole_number[] =
    "of:cell-content-is-whole-number() and cell-content-is-between(0,255)";

// A validation named `name` that takes what `condition` allows (and an empty cell), for the
// cells from `base` on, offering its list where `list`: what a selected cell says (nothing
// where `help_title` is null), and what a refused entry is told.
std::string content_validation(const char* name, const std::string& condition, bool list,
                               const char* base, const char* help_title, const char* help,
                               const char* error_title, const char* error) {
  std::string text = std::string("<table:content-validation table:name=\"") + name +
                     "\" table:condition=\"" + condition + "\" table:allow-empty-cell=\"true\"" +
                     (list ? " table:display-list=\"unsorted\"" : "") +
                     " table:base-cell-address=\"" + table_name + "." + base + "\">";
  if (help_title != nullptr) {
    text += std::string("<table:help-message table:title=\"") + help_title +
            "\" table:display=\"true\"><text:p>" + help + "</text:p></table:help-message>";
  }
  return text + "<table:error-message table:message-type=\"stop\" table:title=\"" + error_title +
         "\" table:display=\"true\"><text:p>" + error +
         "</text:p></table:error-message></table:content-validation>";
}

// Calc's condition that applies `style` where `formula` (for `cell`) is true.
std::string formula_condition(const char* style, const std::string& formula,
                              const std::string& cell) {
  return std::string("<calcext:condition calcext:apply-style-name=\"") + style +
         "\" calcext:value=\"formula-is(" + formula + ")\" calcext:base-cell-address=\"" +
         table_name + "." + cell + "\"/>";
}

}  // namespace

OdsWriter::OdsWriter(ByteSink& sink, std::size_t scratch_read) : SheetWriter(sink, scratch_read) {}

void OdsWriter::begin_sheet() {
  zip_.write_stored_member(ods_mimetype_part, ods_spreadsheet_type);
  // The most XML the table can take: past 4 GiB (deflated or not) it needs Zip64 sizes.
  const auto bound = static_cast<std::uint64_t>(pixel_rows_) *
                         (static_cast<std::uint64_t>(width_) * max_cell_size + row_size) +
                     std::uint64_t{256} * (5 * 192 + 160) +
                     (std::uint64_t{1} << 20);  // the styles and the rules
  zip_.begin_member(ods_content_part, may_pass_4_gib(bound));
  // Row 1 and the palette's rows wait for the table's start, which the palette's styles
  // come before. The width and the height shrink to fit their square cells.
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
  held_.assign(row_start);
  held_.append(line, static_cast<std::size_t>(size));
  held_ += row_end;
}

// The automatic styles, the validations and the table's start, once the palette is known,
// then the rows held back.
void OdsWriter::start_table() {
  table_started_ = true;
  const std::int64_t columns = std::max<std::int64_t>(width_, 256);
  // The pixel cells' style: in Calc the conditional formats after the table give the colours,
  // in other readers its conditions (as Calc writes them beside its own form).
  const std::string first_pixel =
      table_name + std::string(".") + cell_name(1, last_palette_row() + 1);
  std::string conditions = "<style:map style:condition=\"is-true-formula(" +
                           refused_formula(cell_name(1, last_palette_row() + 1), true) +
                           ")\" style:apply-style-name=\"" + refused_style +
                           "\" style:base-cell-address=\"" + first_pixel + "\"/>";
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
         middle + cell_look() + conditions + "</style:style>" + palette_styles() +
         "</office:automatic-styles>"
         "<office:body><office:spreadsheet><table:content-validations>" +
         content_validation(validation_name, whole_number, false, "A2", palette_title,
                            palette_prompt, validation_title, validation_message) +
         (alpha_ ? content_validation(alpha_validation_name, whole_number, false, "A5", nullptr,
                                      nullptr, validation_title, validation_message)
                 : std::string()) +
         // C1 says what its word does when it is selected, and takes only the word.
         content_validation(
             marker_validation_name,
             std::string("of:cell-content-is-in-list(&quot;") + top_down_marker + "&quot;)", true,
             "C1", marker_title, marker_prompt, marker_title, marker_error) +
         "</table:content-validations>"
         "<table:table table:name=\"" +
         table_name + "\" table:style-name=\"ta\"" + print_ranges +
         "><table:table-column table:style-name=\"co\" "
         "table:number-columns-repeated=\"" +
         std::to_string(columns) + "\"/>" + held_);
  held_.clear();
  held_.shrink_to_fit();
}

void OdsWriter::write_palette_row(std::int64_t number, const std::uint8_t* values,
                                  std::size_t count) {
  held_ += row_start;
  // Each entry's cells in its colour, by a style of their own (see palette_styles()).
  for (std::size_t entry = 0; entry < count; ++entry) {
    char cell[256];
    const int size = std::snprintf(
        cell, sizeof cell,
        "<table:table-cell table:style-name=\"%s\" table:content-validation-name=\"%s\" "
        "office:value-type=\"float\" office:value=\"%d\"><text:p>%d</text:p>"
        "</table:table-cell>",
        palette_style_name(number, static_cast<int>(entry % 256)).c_str(),
        number == 5 ? alpha_validation_name : validation_name, values[entry], values[entry]);
    held_.append(cell, static_cast<std::size_t>(size));
  }
  held_ += row_end;
  if (number == last_palette_row()) start_table();
}

void OdsWriter::write_pixel_row(std::int64_t /*number*/, const std::uint8_t* values,
                                std::size_t count) {
  append(pixel_row_start, sizeof pixel_row_start - 1);
  put_cells(cell_texts, max_cell_size, values, count);
  if (count < 256) append(plain_rest + std::to_string(256 - count) + "\"/>");
  append(row_end, sizeof row_end - 1);
}

void OdsWriter::end_sheet() {
  if (!table_started_) start_table();
  std::string rules;
  // One rule for every entry, used or not, so that any number typed in shows its colour.
  const std::string pixel_cells = pixel_range();
  if (!pixel_cells.empty()) {
    rules = "<calcext:conditional-format calcext:target-range-address=\"" +
            table_range(pixel_cells) + "\">" +
            formula_condition(refused_style,
                              refused_formula(cell_name(1, last_palette_row() + 1), true),
                              cell_name(1, last_palette_row() + 1));
    for (int entry = 0; entry < 256; ++entry) {
      rules += "<calcext:condition calcext:apply-style-name=\"" + entry_style_name(entry) +
               "\" calcext:value=\"=" + std::to_string(entry) + "\" calcext:base-cell-address=\"" +
               table_name + "." + cell_name(1, last_palette_row() + 1) + "\"/>";
    }
    rules += "</calcext:conditional-format>";
  }
  // The palette's cells: marked where refused or changed from the value written.
  for (int entry = 0; entry < 256; ++entry) {
    const std::string top = cell_name(entry + 1, 2);
    const std::uint8_t written[3] = {palette_[0][entry], palette_[1][entry], palette_[2][entry]};
    rules += "<calcext:conditional-format calcext:target-range-address=\"" +
             table_range(top + ":" + cell_name(entry + 1, 4)) + "\">" +
             formula_condition(refused_style, refused_formula(top, true), top) +
             formula_condition(changed_style, changed_formula(top, written, true), top) +
             "</calcext:conditional-format>";
  }
  if (alpha_) {
    rules += "<calcext:conditional-format calcext:target-range-address=\"" +
             table_range("A5:" + cell_name(256, 5)) + "\">" +
             formula_condition(refused_style, refused_formula("A5", true), "A5") +
             "</calcext:conditional-format>";
  }
  rules = "<calcext:conditional-formats>" + rules + "</calcext:conditional-formats>";
  append(rules + "</table:table></office:spreadsheet></office:body></office:document-content>");
  write_out();
  zip_.end_member();
  write_fixed_member("styles.xml", styles());
  write_fixed_member("settings.xml", settings(last_palette_row()));
  write_fixed_member("META-INF/manifest.xml", manifest);
}

// Each palette cell's style: its entry's colour, unless marked (the standard conditions;
// Calc's own form follows the table).
std::string OdsWriter::palette_styles() const {
  std::string text;
  for (int entry = 0; entry < 256; ++entry) {
    for (std::int64_t row = 2; row <= last_palette_row(); ++row) {
      const std::string cell = cell_name(entry + 1, row);
      const std::string base = std::string(table_name) + "." + cell;
      text += "<style:style style:name=\"" + palette_style_name(row, entry) +
              "\" style:family=\"table-cell\" style:parent-style-name=\"" +
              (row == 5 ? std::string("Default") : entry_style_name(entry)) +
              "\"><style:map style:condition=\"is-true-formula(" + refused_formula(cell, true) +
              ")\" style:apply-style-name=\"" + refused_style + "\" style:base-cell-address=\"" +
              base + "\"/>";
      if (row < 5) {
        text += "<style:map style:condition=\"cell-content()!=" +
                std::to_string(palette_[row - 2][entry]) + "\" style:apply-style-name=\"" +
                changed_style + "\" style:base-cell-address=\"" + base + "\"/>";
      }
      text += "</style:style>";
    }
  }
  return text;
}

std::string OdsWriter::styles() const {
  // The marks: red with a cross (a refused cell), white with one stroke (a changed palette
  // cell), each framed, so that no entry's colour is mistaken for them.
  const auto mark = [](const char* name, const char* fill, bool cross) {
    constexpr char line[] = "0.74pt solid #000000";
    return std::string("<style:style style:name=\"") + name +
           "\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
           "<style:table-cell-properties fo:background-color=\"" +
           fill + "\" fo:border=\"" + line + "\" style:diagonal-bl-tr=\"" + line + "\"" +
           (cross ? std::string(" style:diagonal-tl-br=\"") + line + "\"" : std::string()) +
           " style:vertical-align=\"middle\"/>" +
           cell_look("center", " fo:color=\"#000000\" fo:font-weight=\"bold\"") + "</style:style>";
  };
  std::string entries =
      mark(refused_style, "#FF0000", true) + mark(changed_style, "#FFFFFF", false);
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
