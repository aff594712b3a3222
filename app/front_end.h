// The entry's common part: chooses batch or dialogue from the operands, collects the two
// names, runs the program's work and ends the process with its status. palgrid and gridpal
// differ only in their texts and their work (see program.h).
#pragma once

#include <string>
#include <vector>

#include "app/program.h"

// Runs `program` with its operands (the program's own name not among them); never returns.
[[noreturn]] void run_front_end(const std::vector<std::string>& operands, const Program& program);
