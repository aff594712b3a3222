// Every fixed text gridpal prints that palgrid does not, as Shift_JIS (code page 932) bytes.
// The texts both programs print (the open and write failures, the run-stopped line, the image
// size, the row counter, the Enter line, the operand-count line) are palgrid's, in messages.h.
// Texts with a "%" conversion are printf formats; the others are printed as they stand.
#pragma once

#include <cstddef>

namespace gridpal_msg {

extern const char source_name_line[];
extern const char target_name_line[];
extern const char ask_source[];
extern const char ask_target[];

// A refusal: `where` names the line, the column (its number and its letters, as a spreadsheet
// shows them) and the text found there; one of the lines below says what is wrong.
extern const char where[];
extern const char not_a_value[];
extern const char text_not_a_value[];  // in place of not_a_value, for a workbook's text cell
extern const char bad_size_line[];
extern const char not_the_marker[];  // line 1's third field: another word than top-down
extern const char too_large[];
extern const char png_needs_pixels[];  // a PNG asked for, of a width or a height of 0
extern const char palette_count[];
extern const char row_count[];
extern const char missing_rows[];
extern const char sheet_limit[];  // follows missing_rows where a spreadsheet may have cut rows
extern const char after_last_row[];
extern const char unclosed_quote[];
extern const char second_separator[];
extern const char not_ascii[];
// After the refused cells that a refusal lists, where more were refused: how many more.
extern const char more_refused_cells[];

// A file that is no CSV, told by its first bytes (picture_given: the picture's format, "PNG").
extern const char ole2_workbook[];
extern const char zip_not_workbook[];
extern const char bitmap_given[];
extern const char picture_given[];

// In place of not_a_value, for a formula cell of a workbook that says its formulas' saved
// values are to be computed again.
extern const char stale_formula[];

// An Excel workbook that cannot be read.
extern const char no_worksheet[];
extern const char encrypted_workbook[];
extern const char broken_workbook[];

// Why a file cannot be opened or replaced: one of these follows the open-failure line.
namespace reason {
extern const char no_file[];
extern const char no_folder[];
extern const char is_folder[];
extern const char no_permission[];
extern const char read_only[];
extern const char is_source[];  // the bitmap's name leads to the CSV
extern const char device_or_pipe[];
extern const char name_too_long[];
extern const char system_reason[];  // the system's own words, for any other reason
}  // namespace reason

// The usage text, one printed text per line.
constexpr std::size_t usage_line_count = 10;
extern const char* const usage_lines[usage_line_count];

// The banner's lead-ins: dialogue start, and the usage path with one blank more. The notice
// that follows is palgrid's (msg::banner_notice).
extern const char banner_lead_in[];
extern const char usage_banner_lead_in[];

}  // namespace gridpal_msg
