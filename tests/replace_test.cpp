// palgrid's target takes the new CSV or workbook only once it is whole: however a run ends
// part way (a file size limit, a full disk, a failed sync or close, a signal), an earlier file
// of that name is left byte for byte and no temporary file stays beside it. A target that is
// no regular file, or whose folder takes no new file, is written in place as it always was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// Each kind of target palgrid writes; every table below runs for each.
struct TargetKind {
  const char* name;
  const char* file;
};
NAMED_CASE(TargetKind)
const TargetKind target_kinds[] = {{"Csv", "out.csv"}, {"Xlsx", "out.xlsx"}, {"Ods", "out.ods"}};

constexpr char earlier_file[] = "the earlier file\n";

// palgrid, run in `directory` on in.bmp: `before` (prlimit) starts it, if not empty.
RunResult run_in(const std::string& directory, const std::string& target,
                 std::vector<std::string> environment = {},
                 const std::vector<std::string>& before = {}) {
  RunOptions options;
  options.command = before;
  if (!before.empty()) {
    for (const std::string& word : palgrid_command()) options.command.push_back(word);
  }
  options.directory = directory;
  options.operands = {"in.bmp", target};
  options.environment = std::move(environment);
  return run_palgrid(options);
}

// What a run that nothing stops writes from `bitmap` to a new `target`: its console after the
// name lines, and the file.
struct GoodRun {
  std::string console;
  std::string bytes;
};

GoodRun good_run(const std::string& bitmap, const std::string& target) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap);
  const RunResult run = run_in(dir.path(), target);
  EXPECT_EQ(run.status, 0);
  return {run.output.substr(name_lines("in.bmp", target).size()), read_file(dir.file(target))};
}

// ---- Writes that fail part way. ----

struct Ending {
  std::string name;
  std::vector<std::string> before;       // what starts palgrid, if anything
  std::vector<std::string> environment;  // the fault shim's settings
  std::string errors;                    // what the shim says it struck, on standard error
};
NAMED_CASE(Ending)

std::vector<Ending> endings() {
  const std::string shim = std::string("LD_PRELOAD=") + FAULT_SHIM;
  const std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  return {
      {"PastTheFileSizeLimit", {"/usr/bin/prlimit", "--fsize=65536", "--"}, {}, ""},
      {"FullDiskAtTheFirstWrite", {}, {shim, "PALGRID_FAIL_FWRITE_AT=1", asan}, ""},
      {"FullDiskInTheMiddle", {}, {shim, "PALGRID_FAIL_FWRITE_AT=3", asan}, ""},
      {"FailedSync", {}, {shim, "PALGRID_FAIL_FSYNC=1", asan}, "fault shim: fsync failed\n"},
      {"FailedClose", {}, {shim, "PALGRID_FAIL_FCLOSE=1", asan}, "fault shim: fclose failed\n"},
  };
}

using EndingCase = std::tuple<Ending, TargetKind>;

std::string ending_case_name(const ::testing::TestParamInfo<EndingCase>& info) {
  return std::get<0>(info.param).name + std::get<1>(info.param).name;
}

class FailedWrites : public ::testing::TestWithParam<EndingCase> {};

TEST_P(FailedWrites, AreToldAndLeaveTheEarlierTargetAndNoTemporaryFile) {
  const auto& [ending, kind] = GetParam();
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  if (!ending.before.empty() && !file_exists(ending.before[0])) GTEST_SKIP() << "no prlimit here";
  const GoodRun good = good_run(wide_bitmap(), kind.file);
  ASSERT_GT(good.bytes.size(), std::size_t{65536});  // past the limit, in several writes
  for (const bool earlier : {true, false}) {
    TempDir dir;
    write_file(dir.file("in.bmp"), wide_bitmap());
    if (earlier) write_file(dir.file(kind.file), earlier_file);
    const RunResult run = run_in(dir.path(), kind.file, ending.environment, ending.before);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.errors.find(ending.errors), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, name_lines("in.bmp", kind.file) + good.console + write_failed(kind.file));
    if (earlier) {
      EXPECT_EQ(read_file(dir.file(kind.file)), earlier_file);
      EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", kind.file}));
    } else {
      EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp"}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FailedWrites,
                         ::testing::Combine(::testing::ValuesIn(endings()),
                                            ::testing::ValuesIn(target_kinds)),
                         ending_case_name);

// ---- Runs ended by a signal while the temporary file is there. ----

struct Interruption {
  std::string name;
  int signal_number;
};
NAMED_CASE(Interruption)

const Interruption interruptions[] = {{"CtrlC", SIGINT}, {"Kill", SIGTERM}, {"HangUp", SIGHUP}};

using InterruptionCase = std::tuple<Interruption, TargetKind>;

std::string interruption_case_name(const ::testing::TestParamInfo<InterruptionCase>& info) {
  return std::get<0>(info.param).name + std::get<1>(info.param).name;
}

class Interruptions : public ::testing::TestWithParam<InterruptionCase> {};

// palgrid reads in.bmp, a FIFO that this test fills with the first rows and keeps open, so
// that the run waits for more with its temporary file beside the target; then the signal.
TEST_P(Interruptions, LeaveTheEarlierTargetAndNoTemporaryFile) {
  const auto& [interruption, kind] = GetParam();
  if (testing_windows_build()) GTEST_SKIP() << "Windows cannot remove a file that is open";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer holds a signal back while the program waits in a read";
#endif
  TempDir dir;
  write_file(dir.file(kind.file), earlier_file);
  ASSERT_EQ(mkfifo(dir.file("in.bmp").c_str(), 0600), 0);
  std::vector<std::string> words = palgrid_command();
  words.insert(words.end(), {"in.bmp", kind.file});
  const pid_t child = start_quietly(dir.path(), words);
  ASSERT_GE(child, 0);
  const int pipe_end = open(dir.file("in.bmp").c_str(), O_WRONLY);
  ASSERT_GE(pipe_end, 0);
  const std::string bitmap = wide_bitmap();
  const std::size_t first_rows = bitmap.size() / 4;  // of 40
  ASSERT_EQ(write(pipe_end, bitmap.data(), first_rows), static_cast<ssize_t>(first_rows));
  EXPECT_TRUE(eventually([&] { return folder_names(dir.path()).size() == 3; }));
  kill(child, interruption.signal_number);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipe_end);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interruption.signal_number) << status;
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", kind.file}));
  EXPECT_EQ(read_file(dir.file(kind.file)), earlier_file);
}

INSTANTIATE_TEST_SUITE_P(Targets, Interruptions,
                         ::testing::Combine(::testing::ValuesIn(interruptions),
                                            ::testing::ValuesIn(target_kinds)),
                         interruption_case_name);

// ---- Runs that reach their end. ----

class WholeRuns : public ::testing::TestWithParam<TargetKind> {};

// The console is a report: with nobody to read it, the run goes on and replaces the target.
TEST_P(WholeRuns, WithAClosedConsoleReplaceTheTarget) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  const TargetKind& kind = GetParam();
  const GoodRun good = good_run(two_by_two_bitmap(), kind.file);
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  write_file(dir.file(kind.file), earlier_file);
  std::vector<std::string> words = palgrid_command();
  words.insert(words.end(), {"in.bmp", kind.file});
  const int status = run_with_closed_output(dir.path(), words);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(dir.file(kind.file)), good.bytes);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", kind.file}));
}

// The replaced file keeps its permission bits, and a link its place: the file it names is
// replaced, and the link still names it.
TEST_P(WholeRuns, KeepTheTargetsPermissionsAndLinks) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  const TargetKind& kind = GetParam();
  const GoodRun good = good_run(two_by_two_bitmap(), kind.file);
  const std::string real = std::string("real-") + kind.file;
  for (const mode_t mode : {0600U, 0640U, 0604U, 0666U}) {
    TempDir dir;
    write_file(dir.file("in.bmp"), two_by_two_bitmap());
    write_file(dir.file(real), earlier_file);
    ASSERT_EQ(chmod(dir.file(real).c_str(), mode), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.file(kind.file).c_str()), 0);
    for (const std::string& target : {real, std::string(kind.file)}) {
      const RunResult run = run_in(dir.path(), target);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, name_lines("in.bmp", target) + good.console);
      EXPECT_EQ(read_file(dir.file(real)), good.bytes);
      struct stat status {};
      ASSERT_EQ(stat(dir.file(real).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode) << target;
      ASSERT_EQ(lstat(dir.file(kind.file).c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode));
      EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", kind.file, real}));
      write_file(dir.file(real), earlier_file);
    }
  }
}

// A file the user may write, in a folder where the user may make no file: no temporary file
// can be made beside it, and it is written in place, as it always was.
TEST_P(WholeRuns, InAFolderThatTakesNoNewFileWriteTheTargetInPlace) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  const TargetKind& kind = GetParam();
  TempDir dir;
  if (!restricted_user_at_hand(dir)) GTEST_SKIP() << "root may write in any folder; no setpriv";
  const GoodRun good = good_run(two_by_two_bitmap(), kind.file);
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0755), 0);
  const std::string target = std::string("closed/") + kind.file;
  write_file(dir.file(target), earlier_file);
  ASSERT_EQ(chmod(dir.file(target).c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0555), 0);
  RunOptions options;
  options.command = as_restricted_user(palgrid_command());
  options.directory = dir.path();
  options.operands = {"in.bmp", target};
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines("in.bmp", target) + good.console);
  EXPECT_EQ(read_file(dir.file(target)), good.bytes);
  EXPECT_EQ(folder_names(dir.file("closed")), (std::set<std::string>{kind.file}));
}

INSTANTIATE_TEST_SUITE_P(Targets, WholeRuns, ::testing::ValuesIn(target_kinds), case_name);

// A device and a pipe are written as they always were: no file can take their place.
TEST(NoRegularFile, DevNullIsWrittenAsBefore) {
  if (testing_windows_build()) GTEST_SKIP() << "a name of the Linux system";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  const RunResult run = run_in(dir.path(), "/dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines("in.bmp", "/dev/null") + two_by_two_console());
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp"}));
}

TEST(NoRegularFile, APipeGetsTheWholeCsvAndStaysAPipe) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  ASSERT_EQ(mkfifo(dir.file("out.csv").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(dir.file("out.csv")); });
  const RunResult run = run_in(dir.path(), "out.csv");
  // Should the run not have opened the pipe, a writer that comes and goes ends the read.
  const int unblock = open(dir.file("out.csv").c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines("in.bmp", "out.csv") + two_by_two_console());
  EXPECT_EQ(received, two_by_two_csv());
  struct stat status {};
  ASSERT_EQ(lstat(dir.file("out.csv").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", "out.csv"}));
}

}  // namespace
