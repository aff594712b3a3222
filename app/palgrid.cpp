// palgrid: an 8-bit palette bitmap into a CSV file (convert/).
#include "app/program.h"
#include "convert/convert_file.h"
#include "text/messages.h"

const Program& this_program() {
  static const Program palgrid{msg::banner_lead_in,   msg::usage_banner_lead_in, msg::usage_lines,
                               msg::usage_line_count, msg::ask_source,           msg::ask_target,
                               convert_file};
  return palgrid;
}
