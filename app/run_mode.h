// How the run was started, the one way a failed run ends, and the exit statuses. The
// conversion includes this header, and nothing else of app/; it includes nothing of the
// conversion.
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
}  // namespace exit_status

// Set once by the entry, before any other work.
void set_run_mode(RunMode mode);

// Ends the program with `status` (any but converted) after the caller has printed its message.
// In the dialogue it first prints the Enter line and waits for one character of standard input.
[[noreturn]] void abort_run(int status);

// Writes out the console and ends the process with `status`. Every path ends here.
[[noreturn]] void end_process(int status);
