/*
 * Holds one limit for the whole program, which the getter and the setter both reach through the
 * same function-local static.
 */
#include "csv/kernel_forms.h"

#include <cstdlib>
#include <cstring>

namespace {

KernelForm limit_from_environment() {
  const char* const name = std::getenv("PALGRID_KERNEL");
  if (name == nullptr) return KernelForm::avx512;
  if (std::strcmp(name, "portable") == 0) return KernelForm::portable;
  if (std::strcmp(name, "sse2") == 0 || std::strcmp(name, "neon") == 0) return KernelForm::sse2;
  if (std::strcmp(name, "avx2") == 0) return KernelForm::avx2;
  // The match is exact and case-sensitive, so "AVX2" or an empty value also ends here.
  return KernelForm::avx512;
}

// A function's own static: read when first asked, whichever file's start-up asks first.
KernelForm& stored_limit() {
  static KernelForm form = limit_from_environment();
  return form;
}

}  // namespace

KernelForm kernel_limit() { return stored_limit(); }

// Even as the first call, this reads the environment before overwriting it, so the variable cannot
// undo the limit later.
void set_kernel_limit(KernelForm limit) { stored_limit() = limit; }
