// The program's entry: chooses batch or dialogue from the operands, collects the two names,
// runs the conversion and ends the process with its status.
#pragma once

#include <string>
#include <vector>

// Runs palgrid with its operands (the program's own name not among them) and never returns.
[[noreturn]] void run_front_end(const std::vector<std::string>& operands);
