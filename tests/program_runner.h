// Runs the built palgrid as a child process and collects what it prints and its status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace test {

struct RunOptions {
  std::vector<std::string> operands;
  std::optional<std::string> input = std::string();  // standard input; nullopt: closed
  std::string directory;                             // working directory; empty: unchanged
  std::size_t keep_tail = 0;                         // keep only the last bytes of output; 0: all
  std::vector<std::string> environment;  // NAME=value settings for the run, after LC_ALL=C
  std::vector<std::string> command;      // what to start instead of palgrid_command(), if not empty
  bool keep_line_ends = false;           // hand back the console bytes untouched
  bool input_through_pipe = false;       // standard input a pipe, not a file, that a child fills
};

struct RunResult {
  std::string output;      // standard output, byte for byte
  std::string errors;      // standard error
  int status = -1;         // exit status as the parent sees it (0 to 255)
  bool signalled = false;  // ended by a signal (a crash or the time-out)
};

// Runs palgrid. The program is the one this build made, unless PALGRID_PROGRAM names another
// (the Windows build) and PALGRID_RUNNER what starts it ("wine"). A cross-built palgrid is
// started through its emulator. With PALGRID_CONSOLE_CRLF=1
// every console line end must be "\r\n"; the output is then handed back with "\n" ends.
RunResult run_palgrid(const RunOptions& options);

// Batch mode: palgrid SOURCE TARGET, with empty standard input and extra environment settings.
RunResult run_batch(const std::string& source, const std::string& target,
                    std::vector<std::string> environment = {});

// The dialogue: no operands, `typed` on standard input.
RunResult run_dialogue(const std::string& typed);

std::vector<std::string> palgrid_command();

// The same for gridpal: the one this build made, unless GRIDPAL_PROGRAM names another (the
// Windows build), started like palgrid (PALGRID_RUNNER, the emulator). Give it as
// RunOptions::command.
std::vector<std::string> gridpal_command();

// In a child process: becomes `words` (a program and its operands), to be killed by SIGALRM
// after `seconds`. Never returns.
[[noreturn]] void exec_command(std::vector<std::string> words, unsigned seconds);
bool testing_windows_build();

// Asks `holds` every few milliseconds until it is true, for at most `seconds`; true once it
// is. The pause between two asks only bounds the polling: the answer decides.
bool eventually(const std::function<bool()>& holds, int seconds = 20);

// Waits, up to a deadline, until process `pid` sleeps in a read system call, as the program
// does when it waits for typed input; true once it does. False when the process ends, or is
// still busy elsewhere, at the deadline. Linux only: it reads /proc/PID/stat and
// /proc/PID/syscall, and learns which number a read shows there from a child of its own.
bool blocked_in_read(pid_t pid);

// In a child process: sets LC_ALL=C, so that palgrid prints the designed Shift_JIS bytes
// whatever the test machine's locale. RunOptions::environment may then set it again.
void pin_locale();

// A fresh folder for one test, removed again when it goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whether a run can be made as a user to whom permissions apply: this one, unless it is root,
// who then runs the program as nobody through setpriv, in `dir` opened to everyone.
bool restricted_user_at_hand(const TempDir& dir);

// `command` as that user: behind setpriv where this one is root.
std::vector<std::string> as_restricted_user(std::vector<std::string> command);

// Runs `words` in `directory` with standard output a pipe that nobody reads; the wait status.
int run_with_closed_output(const std::string& directory, std::vector<std::string> words);

// Starts `words` in `directory` with its console going nowhere and no core file to leave, as a
// run that a test ends with a signal; the child's process number, or -1.
pid_t start_quietly(const std::string& directory, std::vector<std::string> words);

// The names in a folder.
std::set<std::string> folder_names(const std::string& path);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace test
