// Every fixed text palgrid prints, as Shift_JIS (code page 932) bytes.
// Texts with a "%" conversion are printf formats; the others are printed as they stand.
#pragma once

#include <cstddef>

namespace msg {

extern const char source_name_line[];
extern const char target_name_line[];
extern const char open_failed[];
extern const char write_failed[];
extern const char run_stopped[];
extern const char clr_used_line[];
extern const char image_width[];
extern const char image_height[];
extern const char palette_count_line[];
extern const char progress_suffix[];
extern const char too_wide[];
extern const char not_8bit[];
extern const char too_tall_for_sheet[];  // a workbook asked for, and the picture too tall
// A source whose first bytes say it is no bitmap (picture_given: the picture's format, "PNG").
extern const char csv_given[];
extern const char zip_given[];
extern const char ole2_given[];
extern const char picture_given[];
// A PNG or a GIF that cannot be converted, and a GIF's further images, left.
extern const char picture_broken[];
extern const char too_many_colours[];
extern const char colours_at_least[];
extern const char other_images_left[];
// An existing target of a kind the run does not write, kept: after the open-failure line.
extern const char target_kept[];
// After the write-failure line, where the target was being written in place and the new
// content is whole in the temporary file.
extern const char new_content_kept[];
// A workbook's rows could not be kept in the scratch file, in the folder for temporary files.
extern const char scratch_failed[];
// What an existing file is, for target_kept.
namespace kind {
extern const char bitmap[];
extern const char png[];
extern const char gif[];
extern const char jpeg[];
extern const char xls[];
extern const char xlsx[];
extern const char ods[];
extern const char zip[];
extern const char text[];
extern const char binary[];
}  // namespace kind
extern const char ask_source[];
extern const char ask_target[];
extern const char press_enter[];

// The usage text, one printed text per line.
constexpr std::size_t usage_line_count = 12;
extern const char* const usage_lines[usage_line_count];

// The banner: a lead-in naming the program, then the notice, then "\n".
extern const char banner_lead_in[];        // dialogue start
extern const char usage_banner_lead_in[];  // usage path: one blank more
constexpr std::size_t banner_notice_size = 26;
// The notice, stored scrambled, so that it does not stand in the program file as plain text
// for `strings` or a byte editor to find and change: each byte is its plain value plus
// banner_notice_offset, modulo 256.
extern const unsigned char banner_notice[banner_notice_size];
constexpr unsigned char banner_notice_offset = 0x2B;

}  // namespace msg
