#include "app/front_end.h"

#include <string>

#include "app/run_mode.h"
#include "console/input.h"
#include "console/output.h"
#include "io/platform.h"
#include "text/messages.h"

namespace {

// Prints the banner line: `lead_in`, the unscrambled notice, then "\n".
void print_banner(const char* lead_in) {
  console_write(lead_in);
  for (const unsigned char scrambled : msg::banner_notice) {
    console_print("%c", static_cast<unsigned char>(scrambled - msg::banner_notice_offset));
  }
  console_write("\n");
}

[[noreturn]] void print_usage_and_stop(const Program& program) {
  print_banner(program.usage_banner_lead_in);
  for (std::size_t line = 0; line < program.usage_line_count; ++line) {
    console_write(program.usage_lines[line]);
  }
  abort_run(exit_status::usage);  // 1 for both programs
}

}  // namespace

void run_front_end(const std::vector<std::string>& operands, const Program& program) {
  fail_writes_instead_of_ending();
  console_start();
  // Names are held whole, whatever their length; the system refuses any it cannot open.
  std::string source_name;
  std::string target_name;
  if (operands.size() == 2) {
    set_run_mode(RunMode::batch);
    source_name = operands[0];
    target_name = operands[1];
  } else if (operands.empty()) {
    set_run_mode(RunMode::interactive);
    print_banner(program.banner_lead_in);
    console_write(program.ask_source);
    source_name = console_read_line();
    console_write(program.ask_target);
    target_name = console_read_line();
  } else {
    set_run_mode(RunMode::interactive);  // so that the usage text waits for Enter
    print_usage_and_stop(program);
  }
  end_process(program.run(source_name, target_name));
}
