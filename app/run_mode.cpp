/*
 * Keeps the run's mode in one variable, which decides whether a failed run pauses before the
 * shared exit.
 */
#include "app/run_mode.h"

#include <cstdlib>

#include "console/input.h"
#include "console/output.h"
#include "text/messages.h"

namespace {
RunMode current_mode = RunMode::interactive;
}

void set_run_mode(RunMode mode) { current_mode = mode; }

void abort_run(int status) {
  if (current_mode == RunMode::interactive) {
    console_write(msg::press_enter);
    console_read_char();
  }
  end_process(status);
}

void end_process(int status) {
  console_flush();
  // Destructors of the callers' local objects do not run.
  std::exit(status);
}
