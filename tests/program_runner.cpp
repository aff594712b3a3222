#include "tests/program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef PALGRID_PATH
#error "PALGRID_PATH names the program under test"
#endif
#ifndef GRIDPAL_PATH
#error "GRIDPAL_PATH names the way-back program under test"
#endif
#ifndef PALGRID_EMULATOR
#define PALGRID_EMULATOR ""  // what runs the target's programs when cross-built (qemu)
#endif

namespace test {

namespace {

constexpr unsigned time_limit_seconds = 600;

void append_kept(std::string& kept, const char* data, std::size_t size, std::size_t tail) {
  kept.append(data, size);
  if (tail != 0 && kept.size() > 2 * tail) kept.erase(0, kept.size() - tail);
}

// Where each "\n" of a console text arrives as "\r\n" (the Windows build), checks that no line
// feed came alone and turns the line ends back into "\n", so that one set of expected texts
// serves both builds. palgrid's own texts never hold "\r\n".
void undo_console_line_ends(std::string& output) {
  std::string plain;
  plain.reserve(output.size());
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) {
      ADD_FAILURE() << "a console line end without its carriage return at byte " << i;
    }
    plain.push_back(output[i]);
  }
  output = plain;
}

// The state letter of /proc/PID/stat ('S' asleep, 'R' running, 'Z' ended), or 0.
char process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');  // the name in parentheses may hold blanks
  return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '\0';
}

// The system call that the process sleeps in, as /proc/PID/syscall numbers it, or -1 when it
// is running or the file cannot be read.
long sleeping_call(pid_t pid) {
  std::istringstream fields(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  return fields >> number ? number : -1;
}

// The number that a read shows in /proc/PID/syscall, learnt from a child of ours that reads an
// empty pipe: under an emulator that is the host's number, not the target's.
long read_call_number() {
  static const long number = [] {
    int empty[2];
    if (pipe(empty) != 0) throw std::runtime_error("pipe");
    const pid_t reader = fork();
    if (reader == 0) {
      close(empty[1]);  // so that the read ends when the parent closes its end
      char byte;
      _exit(read(empty[0], &byte, 1) == 0 ? 0 : 1);
    }
    long seen = -1;
    eventually([&] { return process_state(reader) == 'S' && (seen = sleeping_call(reader)) >= 0; });
    close(empty[1]);
    close(empty[0]);
    waitpid(reader, nullptr, 0);
    return seen;
  }();
  return number;
}

}  // namespace

bool eventually(const std::function<bool()>& holds, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool blocked_in_read(pid_t pid) {
  const long read_number = read_call_number();
  EXPECT_GE(read_number, 0) << "no read seen in /proc/PID/syscall";
  bool reading = false;
  eventually([&] {
    const char state = process_state(pid);
    reading = state == 'S' && sleeping_call(pid) == read_number;
    return reading || state == '\0' || state == 'Z';  // the last two: it has ended
  });
  return reading;
}

void pin_locale() {
  // Wine takes its code page from the locale, and the Windows build ignores the locale anyway.
  if (!testing_windows_build()) setenv("LC_ALL", "C", 1);
}

namespace {

// The runner (Wine, an emulator) if any, then the program that `variable` names, or `built`.
std::vector<std::string> program_command(const char* variable, const char* built) {
  const char* runner = std::getenv("PALGRID_RUNNER");
  const char* program = std::getenv(variable);
  std::vector<std::string> command;
  if (runner != nullptr && *runner != '\0') {
    command.emplace_back(runner);
  } else if (PALGRID_EMULATOR[0] != '\0') {
    command.emplace_back(PALGRID_EMULATOR);
  }
  command.emplace_back(program != nullptr && *program != '\0' ? program : built);
  return command;
}

}  // namespace

std::vector<std::string> palgrid_command() {
  return program_command("PALGRID_PROGRAM", PALGRID_PATH);
}

std::vector<std::string> gridpal_command() {
  return program_command("GRIDPAL_PROGRAM", GRIDPAL_PATH);
}

void exec_command(std::vector<std::string> words, unsigned seconds) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  alarm(seconds);  // a hang ends as a signal, not as a stuck test run
  execvp(argv[0], argv.data());
  _exit(127);
}

bool testing_windows_build() {
  const char* crlf = std::getenv("PALGRID_CONSOLE_CRLF");
  return crlf != nullptr && std::string(crlf) == "1";
}

namespace {

// In the child that becomes the program: makes standard input a pipe that a child of its own
// fills with `input` and closes, without the output pipe's ends, whose reader waits for them.
void feed_through_pipe(const std::string& input, const int (&out_pipe)[2]) {
  int in_pipe[2];
  if (pipe(in_pipe) != 0) _exit(126);
  const pid_t feeder = fork();
  if (feeder < 0) _exit(126);
  if (feeder == 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(in_pipe[0]);
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t put = write(in_pipe[1], input.data() + at, input.size() - at);
      if (put <= 0) _exit(1);  // the program has stopped reading
      at += static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  dup2(in_pipe[0], 0);
  close(in_pipe[0]);
  close(in_pipe[1]);
}

}  // namespace

RunResult run_palgrid(const RunOptions& options) {
  TempDir scratch;
  const std::string input_path = scratch.file("stdin");
  const std::string errors_path = scratch.file("stderr");
  if (options.input) write_file(input_path, *options.input);

  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (options.input && options.input_through_pipe) {
      feed_through_pipe(*options.input, out_pipe);
    } else if (options.input) {
      const int in = open(input_path.c_str(), O_RDONLY);
      dup2(in, 0);
      close(in);
    } else {
      close(0);
    }
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    const int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    pin_locale();
    for (const std::string& setting : options.environment) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<std::string> words = options.command.empty() ? palgrid_command() : options.command;
    words.insert(words.end(), options.operands.begin(), options.operands.end());
    exec_command(words, time_limit_seconds);
  }
  close(out_pipe[1]);
  RunResult result;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    append_kept(result.output, buffer, static_cast<std::size_t>(got), options.keep_tail);
  }
  close(out_pipe[0]);
  if (options.keep_tail != 0 && result.output.size() > options.keep_tail) {
    result.output.erase(0, result.output.size() - options.keep_tail);
  }
  if (testing_windows_build() && !options.keep_line_ends) undo_console_line_ends(result.output);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  result.signalled = WIFSIGNALED(wait_status);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.errors = read_file(errors_path);
  return result;
}

RunResult run_batch(const std::string& source, const std::string& target,
                    std::vector<std::string> environment) {
  RunOptions options;
  options.operands = {source, target};
  options.environment = std::move(environment);
  return run_palgrid(options);
}

RunResult run_dialogue(const std::string& typed) {
  RunOptions options;
  options.input = typed;
  return run_palgrid(options);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/palgrid-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool restricted_user_at_hand(const TempDir& dir) {
  if (geteuid() != 0) return true;
  if (!file_exists("/usr/bin/setpriv")) return false;
  if (*PALGRID_EMULATOR != '\0') {
    // The emulator reads the program as that user: every folder above it must let others
    // through (a clone in a folder of mode 700 does not).
    std::string path = gridpal_command().back();
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IROTH) == 0) return false;
    while (path.find('/') != std::string::npos) {
      path.erase(path.rfind('/'));
      if (!path.empty() && (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)) {
        return false;
      }
    }
  }
  return chmod(dir.path().c_str(), 0777) == 0;
}

std::vector<std::string> as_restricted_user(std::vector<std::string> command) {
  if (geteuid() == 0) {
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  return command;
}

int run_with_closed_output(const std::string& directory, std::vector<std::string> words) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int ends[2];
    if (pipe(ends) != 0 || chdir(directory.c_str()) != 0) _exit(126);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a program, whatever this test ignores
    pin_locale();
    exec_command(std::move(words), 60);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

pid_t start_quietly(const std::string& directory, std::vector<std::string> words) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(directory.c_str()) != 0) _exit(126);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // a signal that dumps core leaves no file in the folder
  pin_locale();
  exec_command(std::move(words), 60);
}

std::set<std::string> folder_names(const std::string& path) {
  std::set<std::string> names;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(folder);
  return names;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace test
