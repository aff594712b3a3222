// What makes one program of the two: its texts at the start and its work. Each program's
// entry file defines this_program(): app/palgrid.cpp and app/gridpal.cpp.
#pragma once

#include <cstddef>
#include <string>

struct Program {
  const char* banner_lead_in;        // the dialogue's banner, before the notice
  const char* usage_banner_lead_in;  // the usage text's banner, before the notice
  const char* const* usage_lines;    // the usage text, one printed text per line
  std::size_t usage_line_count;
  const char* ask_source;  // the dialogue's two questions
  const char* ask_target;
  // The work: from the first name into the second. Returns the status of a finished run;
  // every failure ends the run through abort_run.
  int (*run)(const std::string& source_name, const std::string& target_name);
};

// The program this executable is.
const Program& this_program();
