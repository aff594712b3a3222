#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "console/utf16.h"
#include "console/wide_names.h"
#include "io/platform.h"

namespace {

std::wstring wide_name(const std::string& name) { return as_wide(utf8_to_utf16(name)); }

// An open file's handle as a C stream for reading and writing, in binary; the handle is
// closed where it cannot be.
std::FILE* file_of_handle(HANDLE handle) {
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "w+b");
  if (file == nullptr) _close(descriptor);
  return file;
}

// The longest name of one file or folder that NTFS and FAT take, in UTF-16 units.
constexpr std::size_t max_name_component = 255;

// The volume and file index of a name, as the file system numbers it.
bool file_identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file = CreateFileW(wide_name(name).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

// The system's own words for `error`, without the line end it ends them with.
std::string system_words(DWORD error) {
  wchar_t* words = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring text = length > 0 && words != nullptr ? std::wstring(words, length) : L"";
  LocalFree(words);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(error);
  return utf16_to_utf8(from_wide(text.data(), text.size()));
}

FileFailure failure_of(DWORD error, const std::string& name) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return {FileProblem::no_file, ""};
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return {FileProblem::no_folder, ""};
    case ERROR_ACCESS_DENIED: {
      // Windows says so of a folder and of a read-only file alike.
      const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {FileProblem::folder, ""};
      }
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {FileProblem::read_only, ""};
      }
      return {FileProblem::no_permission, ""};
    }
    case ERROR_WRITE_PROTECT:
      return {FileProblem::read_only, ""};
    case ERROR_FILENAME_EXCED_RANGE:
      return {FileProblem::name_too_long, ""};
    default:
      return {FileProblem::other, system_words(error)};
  }
}

}  // namespace

FileFailure last_file_failure(const std::string& name) { return failure_of(GetLastError(), name); }

std::FILE* open_file(const std::string& name, const char* mode) {
  const std::string mode_text(mode);
  return _wfopen(wide_name(name).c_str(), std::wstring(mode_text.begin(), mode_text.end()).c_str());
}

std::FILE* create_new_file(const std::string& name) {
  // Shared for deletion, so that a console event can remove the file while it is open.
  const HANDLE handle = CreateFileW(wide_name(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    SetLastError(error);  // for last_file_failure
    return nullptr;
  }
  return file_of_handle(handle);
}

FileFailure replaceable_file(const std::string& name, std::string& destination) {
  if (name.empty()) return {FileProblem::no_file, ""};
  destination = name;
  const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A name that exists nowhere yet must still be one the file system takes: not every
    // system says so of a name too long to look up (Wine does not).
    const std::size_t separator = name.find_last_of("/\\");
    const std::string last = separator == std::string::npos ? name : name.substr(separator + 1);
    if (error == ERROR_FILE_NOT_FOUND && wide_name(last).size() > max_name_component) {
      return {FileProblem::name_too_long, ""};
    }
    if (error == ERROR_FILE_NOT_FOUND) return {};
    return failure_of(error, name);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileProblem::folder, ""};
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return {FileProblem::device_or_pipe, ""};
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return {FileProblem::read_only, ""};
  return {};
}

std::string temporary_name_beside(const std::string& name, const char* program, int attempt) {
  const std::size_t separator = name.find_last_of("/\\:");
  const std::string folder = separator == std::string::npos ? "" : name.substr(0, separator + 1);
  return folder + program + "-" + std::to_string(_getpid()) + "-" + std::to_string(attempt) +
         ".tmp";
}

bool take_owner_and_permissions(std::FILE* /*file*/, const std::string& /*model*/) {
  // A file that may be replaced has no read-only attribute to copy, and a new file takes
  // the access rights of its folder, as the replaced one did.
  return true;
}

bool has_other_names(const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  return file_identity(name, info) && info.nNumberOfLinks > 1;
}

FileIdentity identity_of(const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_identity(name, info)) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::FILE* open_in_place(const std::string& name, const FileIdentity& expected) {
  // Opened as it is, then emptied only if it is still the file looked at.
  const HANDLE handle =
      CreateFileW(wide_name(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(handle, &info) != 0 && expected.known &&
                    info.dwVolumeSerialNumber == expected.device &&
                    ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                     info.nFileIndexLow) == expected.number;
  if (!same || SetEndOfFile(handle) == 0) {
    CloseHandle(handle);
    return nullptr;
  }
  return file_of_handle(handle);
}

bool read_file_start(const std::string& name, unsigned char* bytes, std::size_t capacity,
                     std::size_t& size) {
  size = 0;
  const HANDLE handle = CreateFileW(wide_name(name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool regular = GetFileType(handle) == FILE_TYPE_DISK;
  while (regular && size < capacity) {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity - size, 1U << 20));
    if (ReadFile(handle, bytes + size, wanted, &got, nullptr) == 0) regular = false;
    if (got == 0) break;
    size += got;
  }
  CloseHandle(handle);
  return regular;
}

bool sync_file(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const std::string& name) { return DeleteFileW(wide_name(name).c_str()) != 0; }

void fail_writes_instead_of_ending() {}

namespace {

// The files a console event removes, held where the handler's own thread finds them. A slot's
// name is written only while the slot is not in use.
constexpr int interrupted_slots = 2;
wchar_t interrupted_names[interrupted_slots][32768];
volatile LONG remove_interrupted[interrupted_slots] = {};

// Runs in a thread of its own on Ctrl-C, Ctrl-Break, a closed console window, a log-off or a
// shut-down. The file, open for writing but shared for deletion, goes when its last handle
// closes, as the process ends. FALSE: the next handler, the system's, ends the process.
BOOL WINAPI on_console_event(DWORD /*event*/) {
  for (int slot = 0; slot < interrupted_slots; ++slot) {
    if (InterlockedCompareExchange(&remove_interrupted[slot], 0, 0) != 0) {
      DeleteFileW(interrupted_names[slot]);
    }
  }
  return FALSE;
}

}  // namespace

void remove_on_interrupt(const std::string& name) {
  const std::wstring wide = wide_name(name);
  if (wide.size() >= sizeof interrupted_names[0] / sizeof interrupted_names[0][0]) return;
  int slot = 0;
  while (slot < interrupted_slots &&
         InterlockedCompareExchange(&remove_interrupted[slot], 0, 0) != 0)
    ++slot;
  if (slot == interrupted_slots) return;
  std::copy(wide.begin(), wide.end(), interrupted_names[slot]);
  interrupted_names[slot][wide.size()] = L'\0';
  InterlockedExchange(&remove_interrupted[slot], 1);
  static const bool handled = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  static_cast<void>(handled);
}

void keep_on_interrupt(const std::string& name) {
  const std::wstring wide = wide_name(name);
  for (int slot = interrupted_slots - 1; slot >= 0; --slot) {
    if (InterlockedCompareExchange(&remove_interrupted[slot], 0, 0) != 0 &&
        wide == interrupted_names[slot]) {
      InterlockedExchange(&remove_interrupted[slot], 0);
      return;
    }
  }
}

bool same_file(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return file_identity(first, a) && file_identity(second, b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool more_than_one_processor() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return false;
  return (process & (process - 1)) != 0;  // more than one bit set
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool file_size(std::FILE* file, std::uint64_t& size) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const __int64 end = _ftelli64(file);
  if (end < 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

std::string temporary_folder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "";
  return utf16_to_utf8(from_wide(folder, length));
}

std::FILE* open_scratch_file() {
  // The C library's tmpfile makes its file in the drive's root folder, where a user may not
  // write: the user's folder for temporary files instead.
  const std::string folder = temporary_folder();
  wchar_t name[MAX_PATH + 1];
  if (folder.empty() || GetTempFileNameW(wide_name(folder).c_str(), L"pal", 0, name) == 0) {
    return nullptr;
  }
  const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  return file_of_handle(handle);
}
