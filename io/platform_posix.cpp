#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/platform.h"

namespace {

// Whether the folder that holds `name` exists.
bool folder_exists(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  struct stat status {};
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileFailure failure_of(int error, const std::string& name) {
  switch (error) {
    case ENOENT:
      return {folder_exists(name) ? FileProblem::no_file : FileProblem::no_folder, ""};
    case ENOTDIR:
      return {FileProblem::no_folder, ""};
    case EISDIR:
      return {FileProblem::folder, ""};
    case EACCES:
    case EPERM:
      return {FileProblem::no_permission, ""};
    case EROFS:
    case ETXTBSY:
      return {FileProblem::read_only, ""};
    case ENAMETOOLONG:
      return {FileProblem::name_too_long, ""};
    default:
      return {FileProblem::other, std::strerror(error)};
  }
}

}  // namespace

FileFailure last_file_failure(const std::string& name) { return failure_of(errno, name); }

std::FILE* open_file(const std::string& name, const char* mode) {
  std::FILE* file = std::fopen(name.c_str(), mode);
  // A folder opens for reading here, but is no file to convert, as on Windows.
  struct stat status {};
  if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* create_new_file(const std::string& name) {
  const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
  return file;
}

FileFailure replaceable_file(const std::string& name, std::string& destination) {
  if (name.empty()) return {FileProblem::no_file, ""};
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    destination = name;
    // Nothing there yet (or a link to nothing, replaced by the file): the folder decides.
    if (errno == ENOENT && folder_exists(name)) return {};
    return failure_of(errno, name);
  }
  if (S_ISDIR(status.st_mode)) return {FileProblem::folder, ""};
  if (!S_ISREG(status.st_mode)) return {FileProblem::device_or_pipe, ""};
  if (access(name.c_str(), W_OK) != 0) {
    // A file that nobody may write is read-only; one that only others may write, not ours.
    if (errno == EACCES && (status.st_mode & 0222) == 0) return {FileProblem::read_only, ""};
    return failure_of(errno, name);
  }
  struct stat link_status {};
  if (lstat(name.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(name.c_str(), nullptr),
                                                           &std::free);
    if (real == nullptr) return failure_of(errno, name);
    destination = real.get();
  } else {
    destination = name;
  }
  return {};
}

std::string temporary_name_beside(const std::string& name, int attempt) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  return folder + "gridpal-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

void copy_permissions(std::FILE* file, const std::string& model) {
  struct stat status {};
  if (stat(model.c_str(), &status) == 0) fchmod(fileno(file), status.st_mode & 07777);
}

bool sync_file(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& name) { return std::remove(name.c_str()) == 0; }

namespace {

// The file an interruption removes: a fixed buffer, as a signal handler may use no other.
char interrupted_name[PATH_MAX + 1];
volatile std::sig_atomic_t remove_interrupted = 0;
constexpr int interruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void on_interruption(int signal_number) {
  if (remove_interrupted != 0) unlink(interrupted_name);
  std::signal(signal_number, SIG_DFL);  // then ended by it, as if it had not been caught
  std::raise(signal_number);
}

}  // namespace

void remove_on_interrupt(const std::string& name) {
  if (name.size() >= sizeof interrupted_name) return;
  std::memcpy(interrupted_name, name.c_str(), name.size() + 1);
  remove_interrupted = 1;
  struct sigaction action {};
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : interruptions) {
    // A signal the process was started to ignore (nohup's hang-up) stays ignored.
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void keep_on_interrupt() { remove_interrupted = 0; }

bool same_file(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool more_than_one_processor() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}
