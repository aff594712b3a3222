/*
 * Tells whether two names reach one file by comparing the identity the system reports for each, so
 * the spelling of the paths plays no part.
 */
#include "convert/platform.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// The volume and file index of a name, as the file system numbers it.
bool file_identity(const char* name, BY_HANDLE_FILE_INFORMATION& info) {
  // Opening for attributes only, with full sharing, coexists with other open handles; the backup
  // flag lets a directory be opened too.
  const HANDLE file = CreateFileA(name, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool same_file(const char* first, const char* second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  // The order matters: a structure is filled only once its own call succeeds.
  return file_identity(first, a) && file_identity(second, b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

#else
#include <sys/stat.h>

bool same_file(const char* first, const char* second) {
  struct stat a {};
  struct stat b {};
  return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

#endif
