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

// A file of the kind the run writes, which it may replace: a text for a CSV, a workbook of
// that format (palgrid's own, of a 2 x 2 picture, followed by nothing else) for a workbook.
std::string earlier_of(const TargetKind& kind);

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

std::string earlier_of(const TargetKind& kind) {
  if (std::string(kind.file) == "out.csv") return "the earlier file\n";
  HeaderSpec fields;
  fields.clr_used = 2;
  fields.off_bits = 62;
  const std::string other_bitmap = header_bytes(fields) + palette_bytes({{9, 9, 9}, {7, 7, 7}}) +
                                   row_bytes({1, 1}, 2) + row_bytes({0, 0}, 2);
  return good_run(other_bitmap, kind.file).bytes;
}

// ---- Writes that fail part way. ----

struct Ending {
  std::string name;
  std::vector<std::string> before;       // what starts palgrid, if anything
  std::vector<std::string> environment;  // the fault shim's settings
  std::string errors;                    // what the shim says it struck, on standard error
  // A workbook of a bitmap stored bottom row first keeps its rows in a scratch file before
  // it writes any: a failed write strikes there first, and is told as the scratch file's.
  bool strikes_scratch;
};
NAMED_CASE(Ending)

std::vector<Ending> endings() {
  const std::string shim = std::string("LD_PRELOAD=") + FAULT_SHIM;
  const std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  return {
      {"PastTheFileSizeLimit", {"/usr/bin/prlimit", "--fsize=65536", "--"}, {}, "", true},
      {"FullDiskAtTheFirstWrite", {}, {shim, "PALGRID_FAIL_FWRITE_AT=1", asan}, "", true},
      {"FullDiskInTheMiddle", {}, {shim, "PALGRID_FAIL_FWRITE_AT=3", asan}, "", true},
      {"FailedSync", {}, {shim, "PALGRID_FAIL_FSYNC=1", asan}, "fault shim: fsync failed\n", false},
      {"FailedClose",
       {},
       {shim, "PALGRID_FAIL_FCLOSE=1", asan},
       "fault shim: fclose failed\n",
       false},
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
  const std::string earlier_file = earlier_of(kind);
  for (const bool earlier : {true, false}) {
    TempDir dir;
    write_file(dir.file("in.bmp"), wide_bitmap());
    if (earlier) write_file(dir.file(kind.file), earlier_file);
    const RunResult run = run_in(dir.path(), kind.file, ending.environment, ending.before);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.errors.find(ending.errors), std::string::npos) << run.errors;
    const bool scratch = ending.strikes_scratch && std::string(kind.file) != "out.csv";
    EXPECT_EQ(run.output,
              name_lines("in.bmp", kind.file) + good.console +
                  (scratch ? scratch_failed(temporary_folder_of_runs()) : write_failed(kind.file)));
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
  const std::string earlier_file = earlier_of(kind);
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
  write_file(dir.file(kind.file), earlier_of(kind));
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
  const std::string earlier_file = earlier_of(kind);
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
  write_file(dir.file(target), earlier_of(kind));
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

namespace {

// ---- What a replaced file keeps, and what a temporary file that cannot be made costs. ----

struct Program {
  std::string name;
  const char* source;  // its source, made from the 2 x 2 example
  const char* target;
  int no_target_status;
};
NAMED_CASE(Program)
const Program programs[] = {{"Palgrid", "in.bmp", "out.csv", 5},
                            {"Gridpal", "in.csv", "out.bmp", 3}};

class Replacing : public ::testing::TestWithParam<Program> {
 protected:
  // The program, run in `directory` on its source, made there, and `target`.
  RunResult run(const std::string& directory, const std::string& target,
                std::vector<std::string> environment = {},
                const std::vector<std::string>& as = {}) const {
    const Program& program = GetParam();
    write_file(directory + "/" + program.source, source());
    RunOptions options;
    options.command = program.name == "Palgrid" ? palgrid_command() : gridpal_command();
    options.command.insert(options.command.begin(), as.begin(), as.end());
    options.directory = directory;
    options.operands = {program.source, target};
    options.environment = std::move(environment);
    return run_palgrid(options);
  }
  std::string source() const {
    return GetParam().name == "Palgrid" ? two_by_two_bitmap() : two_by_two_csv();
  }
  // What the run writes where nothing was.
  std::string product() const {
    TempDir dir;
    EXPECT_EQ(run(dir.path(), "new").status, 0);
    return read_file(dir.file("new"));
  }
  // A file of the kind the program writes, which it replaces.
  std::string earlier() const {
    return GetParam().name == "Palgrid" ? std::string(earlier_file_text)
                                        : two_by_two_bitmap() + "earlier";
  }
  // The console of a whole run after the name lines.
  std::string console() const {
    return GetParam().name == "Palgrid" ? two_by_two_console()
                                        : gridpal_size_line(2, 2) + progress_rows(2) + "\r";
  }
  std::string name_lines_of(const std::string& target) const {
    const Program& program = GetParam();
    return program.name == "Palgrid" ? name_lines(program.source, target)
                                     : gridpal_name_lines(program.source, target);
  }
  static constexpr char earlier_file_text[] = "the earlier file\n";
};

struct stat status_of(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(stat(name.c_str(), &status), 0) << name;
  return status;
}

// A second name of the target shares its new content: the file is written, not replaced.
TEST_P(Replacing, BothNamesOfAHardLinkedTargetGetTheNewContent) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  const std::string product = this->product();
  TempDir dir;
  const std::string target = GetParam().target;
  write_file(dir.file(target), earlier());
  ASSERT_EQ(link(dir.file(target).c_str(), dir.file("other-name").c_str()), 0);
  const ino_t inode = status_of(dir.file(target)).st_ino;
  const RunResult result = run(dir.path(), target);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, name_lines_of(target) + console());
  EXPECT_EQ(read_file(dir.file(target)), product);
  EXPECT_EQ(read_file(dir.file("other-name")), product);
  EXPECT_EQ(status_of(dir.file(target)).st_ino, inode);
  EXPECT_EQ(folder_names(dir.path()),
            (std::set<std::string>{GetParam().source, target, "other-name"}));
}

// Renamed over the target, the new file takes its owner and group, as root may give them.
TEST_P(Replacing, TheTargetKeepsItsOwnerAndGroup) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string product = this->product();
  TempDir dir;
  const std::string target = GetParam().target;
  write_file(dir.file(target), earlier());
  ASSERT_EQ(chown(dir.file(target).c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(dir.file(target).c_str(), 0640), 0);
  EXPECT_EQ(run(dir.path(), target).status, 0);
  EXPECT_EQ(read_file(dir.file(target)), product);
  const struct stat status = status_of(dir.file(target));
  EXPECT_EQ(status.st_uid, 1234U);
  EXPECT_EQ(status.st_gid, 5678U);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
}

// Another user's file that this user may write, in a sticky folder such as /tmp: no file may
// be renamed over it, and the new one could not take its owner. It is written in place,
// once the new content is whole, and stays its owner's.
TEST_P(Replacing, AnotherUsersWritableFileInAStickyFolderIsWrittenAndStaysTheirs) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  if (geteuid() != 0 || !restricted_user_at_hand(dir)) {
    GTEST_SKIP() << "needs root to make another user's file and setpriv to be another user";
  }
  const std::string product = this->product();
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  const std::string target = std::string("shared/") + GetParam().target;
  write_file(dir.file(target), earlier());
  ASSERT_EQ(chmod(dir.file(target).c_str(), 0666), 0);
  const ino_t inode = status_of(dir.file(target)).st_ino;
  const RunResult result = run(dir.path(), target, {}, as_restricted_user({}));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, name_lines_of(target) + console());
  EXPECT_EQ(read_file(dir.file(target)), product);
  const struct stat status = status_of(dir.file(target));
  EXPECT_EQ(status.st_ino, inode);
  EXPECT_EQ(status.st_uid, 0U);
  EXPECT_EQ(folder_names(dir.file("shared")), (std::set<std::string>{GetParam().target}));
}

// A target the system will not rename over (a file that is a mount point): written in place.
TEST_P(Replacing, ATargetThatCannotBeRenamedOverIsWrittenInPlace) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces calls of the Linux C library";
  const std::string product = this->product();
  TempDir dir;
  const std::string target = GetParam().target;
  write_file(dir.file(target), earlier());
  const RunResult result = run(dir.path(), target,
                               {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_RENAME=1",
                                "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_NE(result.errors.find("fault shim: rename failed\n"), std::string::npos);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, name_lines_of(target) + console());
  EXPECT_EQ(read_file(dir.file(target)), product);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{GetParam().source, target}));
}

// The copy into the target fails part way: the earlier content is gone, so the whole new
// content stays in the temporary file, and the console names it.
TEST_P(Replacing, ACopyIntoTheTargetThatFailsKeepsTheNewContentAndNamesIt) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces calls of the Linux C library";
  const std::string product = this->product();
  TempDir dir;
  const std::string target = GetParam().target;
  write_file(dir.file(target), earlier());
  ASSERT_EQ(link(dir.file(target).c_str(), dir.file("other-name").c_str()), 0);
  // The 2 x 2 product is written in one write; the copy's write is the second.
  const RunResult result = run(dir.path(), target,
                               {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_FWRITE_AT=2",
                                "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(result.status, 255);
  std::set<std::string> names = folder_names(dir.path());
  names.erase(GetParam().source);
  names.erase(target);
  names.erase("other-name");
  ASSERT_EQ(names.size(), 1U);
  const std::string kept = *names.begin();
  EXPECT_EQ(kept.rfind(GetParam().name == "Palgrid" ? "palgrid-" : "gridpal-", 0), 0U) << kept;
  EXPECT_EQ(result.output,
            name_lines_of(target) + console() + write_failed(target) + new_content_kept(kept));
  EXPECT_EQ(read_file(dir.file(kept)), product);
}

// A temporary file that cannot be made for a reason other than the folder's permission (a
// full disk, no inode left, a quota, a name too long): the target cannot be opened, and the
// earlier file stays as it was.
struct NewFileFailure {
  std::string name;
  int error;
  const char* system_words;  // gridpal's reason line: the system's words
};
NAMED_CASE(NewFileFailure)
const NewFileFailure new_file_failures[] = {
    {"FullDisk", ENOSPC, "No space left on device"},
    {"Quota", EDQUOT, "Disk quota exceeded"},
};

using NewFileCase = std::tuple<Program, NewFileFailure>;

class NoTemporaryFile : public ::testing::TestWithParam<NewFileCase> {};

TEST_P(NoTemporaryFile, IsTheTargetsOpenFailureAndKeepsTheEarlierFile) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces calls of the Linux C library";
  const auto& [program, failure] = GetParam();
  TempDir dir;
  const bool palgrid = program.name == "Palgrid";
  write_file(dir.file(program.source), palgrid ? two_by_two_bitmap() : two_by_two_csv());
  const std::string earlier = palgrid ? "the earlier file\n" : two_by_two_bitmap() + "earlier";
  write_file(dir.file(program.target), earlier);
  RunOptions options;
  options.command = palgrid ? palgrid_command() : gridpal_command();
  options.directory = dir.path();
  options.operands = {program.source, program.target};
  options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                         "PALGRID_FAIL_NEW_FILE=" + std::to_string(failure.error),
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
  const RunResult result = run_palgrid(options);
  EXPECT_EQ(result.status, program.no_target_status);
  const std::string expected =
      palgrid ? name_lines(program.source, program.target) + clr_used_line(2, 0) +
                    open_failed(program.target) + run_stopped()
              : gridpal_name_lines(program.source, program.target) + gridpal_size_line(2, 2) +
                    open_failed(program.target) +
                    shown_format(Shown::shift_jis, "システムのエラー：%s\n", failure.system_words) +
                    run_stopped();
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(read_file(dir.file(program.target)), earlier);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{program.source, program.target}));
}

std::string new_file_case_name(const ::testing::TestParamInfo<NewFileCase>& info) {
  return std::get<0>(info.param).name + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Targets, NoTemporaryFile,
                         ::testing::Combine(::testing::ValuesIn(programs),
                                            ::testing::ValuesIn(new_file_failures)),
                         new_file_case_name);

// A target whose name is near the system's limit, in a deep folder: the temporary file's name
// beside it, longer than the target's own last part, still works.
TEST_P(Replacing, ATargetNearTheSystemsNameLimitIsReplaced) {
  if (testing_windows_build()) GTEST_SKIP() << "a Linux path limit";
  const std::string product = this->product();
  TempDir dir;
  const std::string target_last = GetParam().name == "Palgrid" ? "a.csv" : "a.bmp";
  // The target's whole name 4090 bytes, under PATH_MAX (4096); a temporary name of more than
  // five characters in its folder passes it.
  const std::size_t folder_size = 4090 - 1 - target_last.size();
  std::string folder = dir.path();
  while (folder.size() < folder_size) {
    folder += "/" + std::string(std::min<std::size_t>(200, folder_size - folder.size() - 1), 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  ASSERT_EQ(folder.size(), folder_size);
  const std::string target = folder + "/" + target_last;
  write_file(target, earlier());
  const RunResult result = run(dir.path(), target);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(target), product);
  EXPECT_EQ(folder_names(folder), (std::set<std::string>{target_last}));
}

// A target written in place (it has another name) that is moved away during the run, and a
// symbolic link to another file put in its place: that file is not written, and the new
// content stays whole under the temporary name, which the run ends on as a failed write.
TEST(ReplacedInPlace, AFileSwappedInDuringTheRunIsLeftAlone) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer holds a signal back while the program waits in a read";
#endif
  TempDir dir;
  write_file(dir.file("out.csv"), "the earlier file\n");
  ASSERT_EQ(link(dir.file("out.csv").c_str(), dir.file("other-name").c_str()), 0);
  write_file(dir.file("victim.txt"), "someone's notes\n");
  ASSERT_EQ(mkfifo(dir.file("in.bmp").c_str(), 0600), 0);
  std::vector<std::string> words = palgrid_command();
  words.insert(words.end(), {"in.bmp", "out.csv"});
  const pid_t child = start_quietly(dir.path(), words);
  ASSERT_GE(child, 0);
  const int pipe_end = open(dir.file("in.bmp").c_str(), O_WRONLY);
  ASSERT_GE(pipe_end, 0);
  const std::string bitmap = wide_bitmap();
  const std::size_t first_rows = bitmap.size() / 4;
  ASSERT_EQ(write(pipe_end, bitmap.data(), first_rows), static_cast<ssize_t>(first_rows));
  EXPECT_TRUE(eventually([&] { return folder_names(dir.path()).size() == 5; }));
  ASSERT_EQ(rename(dir.file("out.csv").c_str(), dir.file("moved.csv").c_str()), 0);
  ASSERT_EQ(symlink("victim.txt", dir.file("out.csv").c_str()), 0);
  const std::string rest = bitmap.substr(first_rows);
  ASSERT_EQ(write(pipe_end, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(pipe_end);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  EXPECT_EQ(read_file(dir.file("victim.txt")), "someone's notes\n");
  EXPECT_EQ(read_file(dir.file("moved.csv")), "the earlier file\n");
  std::set<std::string> names = folder_names(dir.path());
  for (const char* name : {"in.bmp", "out.csv", "other-name", "victim.txt", "moved.csv"}) {
    names.erase(name);
  }
  ASSERT_EQ(names.size(), 1U);
  EXPECT_EQ(read_file(dir.file(*names.begin())), good_run(wide_bitmap(), "out.csv").bytes);
}

INSTANTIATE_TEST_SUITE_P(Programs, Replacing, ::testing::ValuesIn(programs), case_name);

// ---- The scratch file of a workbook's rows. ----

// It is made in TMPDIR: where that folder cannot take it, its own line names the folder, and
// the earlier workbook stays.
TEST(ScratchFile, IsMadeInTmpdirAndItsFailureNamesTheFolder) {
  if (testing_windows_build()) GTEST_SKIP() << "TMPDIR is a POSIX variable";
  const std::string earlier = earlier_of(target_kinds[1]);
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  write_file(dir.file("out.xlsx"), earlier);
  const std::string missing = dir.file("no-such-folder");
  const RunResult failed = run_in(dir.path(), "out.xlsx", {"TMPDIR=" + missing});
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.output,
            name_lines("in.bmp", "out.xlsx") + two_by_two_console() + scratch_failed(missing));
  EXPECT_EQ(read_file(dir.file("out.xlsx")), earlier);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", "out.xlsx"}));

  ASSERT_EQ(mkdir(dir.file("roomy").c_str(), 0700), 0);
  const RunResult whole = run_in(dir.path(), "out.xlsx", {"TMPDIR=" + dir.file("roomy")});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(read_file(dir.file("out.xlsx")), good_run(two_by_two_bitmap(), "out.xlsx").bytes);
  EXPECT_EQ(folder_names(dir.file("roomy")), std::set<std::string>{});
}

}  // namespace
