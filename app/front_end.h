// The program's entry: chooses batch or dialogue from the operands, collects the two names,
// runs the conversion and ends the process with its status.
#pragma once

// Runs palgrid with the operands of `argv` (argv[0] is the program) and never returns.
[[noreturn]] void run_front_end(int argc, char** argv);

// Prints the banner line: `lead_in`, the unscrambled notice, then "\n".
void print_banner(const char* lead_in);
