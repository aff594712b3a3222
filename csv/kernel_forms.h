// The forms of the vector kernels (gridpal's window loop, palgrid's value formatter), from the
// plainest. Each kernel runs the widest form it has that the processor runs too, up to a
// limit: the one PALGRID_KERNEL names (avx512, avx2, sse2 or portable), for tests and
// benchmarks that would run a plainer form than the processor's best. A kernel without a form
// of the limit's name takes its next plainer one: the value formatter has no SSE2 form.
#pragma once

// sse2: the forms in 128-bit vectors, SSE2 on x86-64 and NEON on 64-bit ARM ("neon" names it
// too).
enum class KernelForm { portable, sse2, avx2, avx512 };

// The widest form the kernels may take: PALGRID_KERNEL's, read at the first call; avx512 where
// it is unset or names no form.
KernelForm kernel_limit();

// For the tests of every form on one processor: the kernels chosen from now on (each reader
// made, each row formatted) take no form wider than `limit`.
void set_kernel_limit(KernelForm limit);
