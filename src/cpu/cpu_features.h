// What the processor the show runs on can do: the mixer and the fractal pick
// their wide loops by it. Asked where the answer is needed; processors and
// compilers that cannot be asked answer false, and the plain loops run.
#pragma once

inline bool cpu_has_avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The answers are filled in by a constructor of the runtime; a static
  // initialiser of ours may run before it, so ask it to fill them in first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
