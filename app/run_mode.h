// How the run was started, the one way a failed run ends, and both programs' exit statuses.
// The conversions (convert/, restore/) include this header, and nothing else of app/; it
// includes nothing of them.
#pragma once

enum class RunMode { interactive, batch };

// The exit statuses, the whole set.
namespace exit_status {
constexpr int converted = 0;    // every byte of the CSV written and the file closed
constexpr int csv_failed = -1;  // converted, but writing or closing the CSV failed (255)
constexpr int usage = 1;        // a wrong number of operands: the usage text was shown
constexpr int no_source = 2;    // the bitmap cannot be opened
constexpr int too_wide = 3;     // more than 16384 pixels wide
constexpr int not_8_bits = 4;   // not an 8-bit bitmap
constexpr int no_target = 5;    // the CSV file cannot be opened, or is the bitmap itself
constexpr int too_tall = 6;     // a workbook asked for, and more pixel rows than a sheet has
}  // namespace exit_status

// gridpal's exit statuses, the whole set. Every refusal of the CSV has its own status; each
// leaves no bitmap behind and an existing one as it was.
namespace gridpal_status {
constexpr int restored = 0;        // the bitmap written whole and put in place
constexpr int bitmap_failed = -1;  // writing, closing or putting the bitmap in place failed (255)
constexpr int usage = 1;           // a wrong number of operands: the usage text was shown
constexpr int no_source = 2;       // the CSV cannot be opened
constexpr int no_target = 3;       // the bitmap cannot be created, or is the CSV itself
constexpr int bad_size_line = 4;   // line 1 is not a width of 0 to 16384 and a height
constexpr int bad_value = 5;       // a value that is not a whole number from 0 to 255, or empty
constexpr int wrong_count = 6;     // a palette line or a pixel row with too few or too many values
constexpr int missing_rows = 7;    // fewer pixel rows than the height says
constexpr int after_last_row = 8;  // values on a line after the last pixel row
constexpr int unreadable = 9;      // an unclosed quote, a second separator, a character not ASCII
constexpr int not_csv = 10;        // a workbook, a bitmap or a picture: its first bytes say so
constexpr int bad_workbook = 11;   // an Excel workbook without a worksheet, encrypted, or broken
}  // namespace gridpal_status

// Set once by the entry, before any other work.
void set_run_mode(RunMode mode);

// Ends the program with `status` (any but converted) after the caller has printed its message.
// In the dialogue it first prints the Enter line and waits for one character of standard input.
[[noreturn]] void abort_run(int status);

// Writes out the console and ends the process with `status`. Every path ends here.
[[noreturn]] void end_process(int status);
