// gridpal: a CSV file that palgrid wrote, perhaps edited in a spreadsheet, back into an 8-bit
// bitmap (restore/).
#include "app/program.h"
#include "restore/restore_file.h"
#include "text/gridpal_messages.h"

const Program& this_program() {
  static const Program gridpal{gridpal_msg::banner_lead_in,
                               gridpal_msg::usage_banner_lead_in,
                               gridpal_msg::usage_lines,
                               gridpal_msg::usage_line_count,
                               gridpal_msg::ask_source,
                               gridpal_msg::ask_target,
                               restore_file};
  return gridpal;
}
