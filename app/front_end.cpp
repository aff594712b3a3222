#include "app/front_end.h"

#include <string>

#include "app/run_mode.h"
#include "console/input.h"
#include "console/output.h"
#include "convert/convert_file.h"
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

[[noreturn]] void print_usage_and_stop() {
  print_banner(msg::usage_banner_lead_in);
  for (const char* line : msg::usage_lines) console_write(line);
  abort_run(exit_status::usage);
}

}  // namespace

void run_front_end(const std::vector<std::string>& operands) {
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
    print_banner(msg::banner_lead_in);
    console_write(msg::ask_source);
    source_name = console_read_line();
    console_write(msg::ask_target);
    target_name = console_read_line();
  } else {
    set_run_mode(RunMode::interactive);  // so that the usage text waits for Enter
    print_usage_and_stop();
  }
  end_process(convert_file(source_name, target_name));
}
