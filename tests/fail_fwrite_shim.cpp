// Loaded with LD_PRELOAD: makes one fwrite to a file other than the console fail, the one
// numbered by PALGRID_FAIL_FWRITE_AT (1-based). Every other write goes through unchanged.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using FwriteFunction = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);

long file_writes = 0;

}  // namespace

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  static const auto real_fwrite = reinterpret_cast<FwriteFunction>(dlsym(RTLD_NEXT, "fwrite"));
  static const char* const fail_at = std::getenv("PALGRID_FAIL_FWRITE_AT");
  if (stream != stdout && stream != stderr && fail_at != nullptr &&
      ++file_writes == std::atol(fail_at)) {
    errno = ENOSPC;
    return 0;
  }
  return real_fwrite(data, size, count, stream);
}
