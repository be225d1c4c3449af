// The noise-reduction filter's vectorised loops: on x86-64 ELF builds
// compiled for AVX2 as well, chosen once at load time by the CPU;
// elsewhere (the 32-bit Windows module) the target's baseline code. AVX2
// alone brings no fused multiply-add, so both versions round every
// operation the same way. Only g++ builds the clones, and not under
// ThreadSanitizer: clang 14 leaves the declared name undefined when the
// definition carries them (the fuzz build is clang's), and an instrumented
// resolver runs before the sanitizer's own start-up and crashes.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define NR_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define NR_MULTIVERSION
#endif
