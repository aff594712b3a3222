// Loaded with LD_PRELOAD into palgrid by the fault tests, to make the C library fail where a
// real system rarely does. Each fault is asked for by a variable; without it the call goes
// through unchanged.
//   PALGRID_FAIL_FWRITE_AT=N  the Nth fwrite (1-based) to a file other than the console fails.
//   PALGRID_FAIL_FCLOSE=1     fclose of the last file written to closes it and then fails, as
//                             a full disk at the final flush or a network drive may.
//   PALGRID_FAIL_THREADS=1    pthread_create fails: no thread to be had.
//   PALGRID_NO_CP932=1        iconv_open finds no converter from CP932.
//   PALGRID_FAIL_FSYNC=1      fsync fails, as a disk that cannot keep the data does.
//   PALGRID_FAIL_NEW_FILE=E   openat that creates a new file (O_CREAT | O_EXCL) fails with
//                             errno E (28: a full disk, 36: a name too long, 122: a quota).
//   PALGRID_FAIL_RENAME=1     renameat fails with EBUSY, as a file that is a mount point does.
// All but the first say on standard error that they struck, so that a test knows the shim
// was used.
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool asked(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void say(const char* what) { std::fprintf(stderr, "fault shim: %s\n", what); }

long file_writes = 0;
std::atomic<std::FILE*> last_file_written{nullptr};  // written by palgrid's writing thread too

}  // namespace

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
  static const auto real_fwrite = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
  static const char* const fail_at = std::getenv("PALGRID_FAIL_FWRITE_AT");
  if (stream != stdout && stream != stderr && fail_at != nullptr &&
      ++file_writes == std::atol(fail_at)) {
    errno = ENOSPC;
    return 0;
  }
  if (stream != stdout && stream != stderr) last_file_written = stream;
  return real_fwrite(data, size, count, stream);
}

extern "C" int fclose(std::FILE* stream) {
  using Fclose = int (*)(std::FILE*);
  static const auto real_fclose = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
  const bool fail = asked("PALGRID_FAIL_FCLOSE") && stream == last_file_written;
  const int result = real_fclose(stream);
  if (!fail) return result;
  say("fclose failed");
  errno = EIO;
  return EOF;
}

extern "C" int fsync(int descriptor) {
  using Fsync = int (*)(int);
  static const auto real_fsync = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (asked("PALGRID_FAIL_FSYNC")) {
    say("fsync failed");
    errno = EIO;
    return -1;
  }
  return real_fsync(descriptor);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (asked("PALGRID_FAIL_THREADS")) {
    say("no thread");
    return EAGAIN;
  }
  return real_create(thread, attributes, start, argument);
}

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  using Open = iconv_t (*)(const char*, const char*);
  static const auto real_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
  if (asked("PALGRID_NO_CP932") && std::strcmp(from, "CP932") == 0) {
    say("no CP932 converter");
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
  }
  return real_open(to, from);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
  using Openat = int (*)(int, const char*, int, ...);
  static const auto real_openat = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    std::va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  const char* fail_with = std::getenv("PALGRID_FAIL_NEW_FILE");
  if (fail_with != nullptr && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    say("new file failed");
    errno = std::atoi(fail_with);
    return -1;
  }
  return real_openat(folder, name, flags, mode);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  using Renameat = int (*)(int, const char*, int, const char*);
  static const auto real_renameat = reinterpret_cast<Renameat>(dlsym(RTLD_NEXT, "renameat"));
  if (asked("PALGRID_FAIL_RENAME")) {
    say("rename failed");
    errno = EBUSY;
    return -1;
  }
  return real_renameat(from_folder, from, to_folder, to);
}
