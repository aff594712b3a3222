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

// `name` as its folder, open for the calls that take a folder and a name in it, and its last
// part: a name near the system's limit stays usable however long the name of a file beside
// it. The folder is -1, with errno set, where it cannot be opened.
struct InFolder {
  int folder = -1;
  std::string last;

  explicit InFolder(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    last = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string path =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    folder = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~InFolder() {
    if (folder >= 0) close(folder);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  // The folder's descriptor, which the caller now closes.
  int release() {
    const int released = folder;
    folder = -1;
    return released;
  }
};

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
      return {FileProblem::read_only, ""};
    case ENAMETOOLONG:
      return {FileProblem::name_too_long, ""};
    default:
      return {FileProblem::other, std::strerror(error)};
  }
}

// Where a chain of symbolic links from `name` ends: the first name on it that is no link
// (`exists` says whether anything has that name), each link's target taken relative to the
// link's folder, so that the names stay as short as the links make them. False with errno set
// for a chain that does not end, or that cannot be read.
bool link_chain_end(const std::string& name, std::string& end, bool& exists) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {  // Linux's own limit
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      end = path;
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) {
      end = path;
      exists = true;
      return true;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t size = readlink(path.c_str(), target.data(), target.size());
    if (size < 0) return false;
    target.resize(static_cast<std::size_t>(size));
    const std::size_t slash = path.rfind('/');
    if (target.empty() || target[0] == '/' || slash == std::string::npos) {
      path = target;
    } else {
      path.resize(slash + 1);  // relative to the link's folder
      path += target;
    }
  }
  errno = ELOOP;
  return false;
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
  const InFolder place(name);
  if (place.folder < 0) return nullptr;
  const int descriptor =
      openat(place.folder, place.last.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) close(descriptor);
  return file;
}

FileFailure replaceable_file(const std::string& name, std::string& destination) {
  if (name.empty()) return {FileProblem::no_file, ""};
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    // Nothing there yet, or a link to nothing: the file is made where the link points, so
    // that the link keeps pointing at it, and the folder it goes into decides.
    if (errno != ENOENT) return failure_of(errno, name);
    bool exists = false;
    if (!link_chain_end(name, destination, exists)) return failure_of(errno, name);
    if (!folder_exists(destination)) return {FileProblem::no_folder, ""};
    return {};
  }
  if (S_ISDIR(status.st_mode)) return {FileProblem::folder, ""};
  if (!S_ISREG(status.st_mode)) return {FileProblem::device_or_pipe, ""};
  if (access(name.c_str(), W_OK) != 0) {
    // A file that nobody may write is read-only; one that only others may write, not ours.
    if (errno == EACCES && (status.st_mode & 0222) == 0) return {FileProblem::read_only, ""};
    return failure_of(errno, name);
  }
  bool exists = false;
  if (!link_chain_end(name, destination, exists)) return failure_of(errno, name);
  return {};
}

std::string temporary_name_beside(const std::string& name, const char* program, int attempt) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  return folder + program + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

bool take_owner_and_permissions(std::FILE* file, const std::string& model) {
  struct stat status {};
  if (stat(model.c_str(), &status) != 0) return true;  // nothing to take them from
  // The owner first: a change of owner may clear the set-user and set-group bits.
  const int descriptor = fileno(file);
  const bool owned = fchown(descriptor, status.st_uid, status.st_gid) == 0;
  return fchmod(descriptor, status.st_mode & 07777) == 0 && owned;
}

bool has_other_names(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 && status.st_nlink > 1;
}

FileIdentity identity_of(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return {};
  return {true, static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

std::FILE* open_in_place(const std::string& name, const FileIdentity& expected) {
  // Neither created nor followed: the file that is there, and only if it is still the one
  // looked at, is the one written. No O_CREAT: a folder that protects its files (a sticky
  // /tmp) refuses it for another user's file even where that file may be written.
  const int descriptor = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  const bool same = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && expected.known &&
                    static_cast<std::uint64_t>(status.st_dev) == expected.device &&
                    static_cast<std::uint64_t>(status.st_ino) == expected.number;
  if (!same || ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
  return file;
}

bool read_file_start(const std::string& name, unsigned char* bytes, std::size_t capacity,
                     std::size_t& size) {
  size = 0;
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Not blocking: should a pipe have taken the file's place since, opening it waits for no
  // writer.
  const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return false;
  bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  while (regular && size < capacity) {
    const ssize_t got = read(descriptor, bytes + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) regular = false;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(descriptor);
  return regular;
}

bool sync_file(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
  const InFolder source(from);
  const InFolder target(to);
  return source.folder >= 0 && target.folder >= 0 &&
         renameat(source.folder, source.last.c_str(), target.folder, target.last.c_str()) == 0;
}

bool remove_file(const std::string& name) {
  const InFolder place(name);
  return place.folder >= 0 && unlinkat(place.folder, place.last.c_str(), 0) == 0;
}

namespace {

// The files an interruption removes: fixed buffers, as a signal handler may use no other. A
// slot's name is written only while the slot is not in use.
// Each is held as its folder, open, and its last part, so that a name that is near the
// system's limit is removed too.
constexpr int interrupted_slots = 2;
std::string interrupted_names[interrupted_slots];  // as given, to tell them apart
char interrupted_last_parts[interrupted_slots][NAME_MAX + 1];
int interrupted_folders[interrupted_slots] = {-1, -1};
volatile std::sig_atomic_t remove_interrupted[interrupted_slots] = {};

// Every signal whose default action ends the process and that can be caught, but the
// real-time ones, which are added at run time (SIGRTMIN is known only then).
constexpr int interruptions[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

extern "C" void on_interruption(int signal_number) {
  for (int slot = 0; slot < interrupted_slots; ++slot) {
    if (remove_interrupted[slot] != 0) {
      unlinkat(interrupted_folders[slot], interrupted_last_parts[slot], 0);
    }
  }
  std::signal(signal_number, SIG_DFL);  // then ended by it, as if it had not been caught
  std::raise(signal_number);
}

void catch_interruption(int signal_number, const struct sigaction& action) {
  // Only a signal left to its default: one the process was started to ignore (nohup's
  // hang-up) stays ignored, and one with a handler (a sanitizer's) stays handled.
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void fail_writes_instead_of_ending() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void remove_on_interrupt(const std::string& name) {
  int slot = 0;
  while (slot < interrupted_slots && remove_interrupted[slot] != 0) ++slot;
  if (slot == interrupted_slots) return;
  InFolder place(name);
  if (place.folder < 0 || place.last.size() >= sizeof interrupted_last_parts[0]) return;
  if (interrupted_folders[slot] >= 0) close(interrupted_folders[slot]);
  interrupted_folders[slot] = place.release();
  interrupted_names[slot] = name;
  std::memcpy(interrupted_last_parts[slot], place.last.c_str(), place.last.size() + 1);
  remove_interrupted[slot] = 1;
  struct sigaction action {};
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : interruptions) catch_interruption(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    catch_interruption(signal_number, action);
  }
}

void keep_on_interrupt(const std::string& name) {
  for (int slot = interrupted_slots - 1; slot >= 0; --slot) {
    if (remove_interrupted[slot] != 0 && name == interrupted_names[slot]) {
      remove_interrupted[slot] = 0;
      return;
    }
  }
}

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

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool file_size(std::FILE* file, std::uint64_t& size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : P_tmpdir;
}

std::FILE* open_scratch_file() {
  const std::string folder = temporary_folder();
  // A file without a name from the start, where the file system can make one; else a name
  // that is removed at once.
  int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    std::string name = folder + "/palgrid-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    unlink(name.c_str());
  }
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) close(descriptor);
  return file;
}
