// How the run was started, and the one way a failed run ends. The conversion includes this
// header; it includes nothing of the conversion.
#pragma once

enum class RunMode { interactive, batch };

// Set once by the entry, before any other work.
void set_run_mode(RunMode mode);

// Ends the program with `status` (1 to 5) after the caller has printed its message. In the
// dialogue it first prints the Enter line and waits for one character of standard input.
[[noreturn]] void abort_run(int status);

// Writes out the console and ends the process with `status`. Every path ends here.
[[noreturn]] void end_process(int status);
