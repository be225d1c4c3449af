#include "shader/core/shade_arena.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAlign = 64;
constexpr size_t kZeroPiece = 2048 - kAlign;  // under 2 KB: see shade_arena_push_zeroed

// Deep enough for the host's deepest recursion: every level takes two
// contexts and at most a few scratch records (a few kilobytes).
constexpr size_t kBlockBytes = size_t{512} << 10;

// Threads beyond the host's count (its own helpers, a second render) still
// find a block.
constexpr int kSpareBlocks = 8;

struct ArenaPool {
  void *allocation;
  std::atomic<unsigned char *> memory;  // the allocation, aligned
  int count;
  std::atomic<int> next_claim;
  // Bumped whenever the blocks are made or a frame starts, so that a
  // thread's claim from an earlier render or frame is never used again.
  std::atomic<uint32_t> generation;
};

ArenaPool pool{nullptr, {nullptr}, 0, {0}, {0}};

struct ThreadBlock {
  unsigned char *base;
  size_t top;
  uint32_t generation;
};

thread_local ThreadBlock block{nullptr, 0, 0};
// Evaluate calls of this thread still running.
thread_local int call_depth = 0;

// Guards making the blocks on first use.
std::atomic_flag making = ATOMIC_FLAG_INIT;

bool make_pool(int threads);

ThreadBlock *own_block() {
  if (!pool.memory.load(std::memory_order_acquire)) {
    // Render preparation never ran (a stage driven on its own): the blocks
    // are made here, once, for one thread and the spares.
    while (making.test_and_set(std::memory_order_acquire)) {
    }
    make_pool(1);
    making.clear(std::memory_order_release);
  }
  const uint32_t g = pool.generation.load(std::memory_order_acquire);
  if (block.generation == g) return block.base ? &block : nullptr;
  block.generation = g;
  block.top = 0;
  block.base = nullptr;
  unsigned char *memory = pool.memory.load(std::memory_order_acquire);
  if (!memory) return nullptr;
  const int i = pool.next_claim.fetch_add(1, std::memory_order_relaxed);
  if (i >= pool.count) return nullptr;
  block.base = memory + static_cast<size_t>(i) * kBlockBytes;
  return &block;
}

bool make_pool(int threads) {
  if (pool.memory.load(std::memory_order_relaxed)) return true;
  const int n = (threads < 1 ? 1 : threads) + kSpareBlocks;
  void *m = std::malloc(static_cast<size_t>(n) * kBlockBytes + kAlign);
  if (!m) return false;
  pool.allocation = m;
  const uintptr_t a = reinterpret_cast<uintptr_t>(m);
  pool.count = n;
  pool.next_claim.store(0, std::memory_order_relaxed);
  // The generation first: a thread that sees the new blocks also sees that
  // its old claim is void.
  pool.generation.fetch_add(1, std::memory_order_release);
  pool.memory.store(static_cast<unsigned char *>(m) + ((kAlign - a % kAlign) % kAlign),
                    std::memory_order_release);
  return true;
}

}  // namespace

bool shade_arena_prepare(int threads) {
  while (making.test_and_set(std::memory_order_acquire)) {
  }
  const bool made = make_pool(threads);
  making.clear(std::memory_order_release);
  return made;
}

void shade_arena_release_all() {
  std::free(pool.allocation);
  pool.allocation = nullptr;
  pool.memory.store(nullptr, std::memory_order_release);
  pool.count = 0;
  pool.next_claim.store(0, std::memory_order_relaxed);
  pool.generation.fetch_add(1, std::memory_order_release);
}

void shade_arena_new_frame() {
  pool.next_claim.store(0, std::memory_order_relaxed);
  pool.generation.fetch_add(1, std::memory_order_release);
}

void *shade_arena_push(size_t bytes) {
  if (bytes > kBlockBytes) return nullptr;  // also keeps the rounding from wrapping
  ThreadBlock *b = own_block();
  if (!b) return nullptr;
  const size_t size = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (size > kBlockBytes - b->top) return nullptr;
  void *p = b->base + b->top;
  b->top += size;
  return p;
}

void *shade_arena_push_zeroed(size_t bytes) {
  void *p = shade_arena_push(bytes);
  if (!p) return nullptr;
  // In pieces under 2 KB: C libraries commonly switch to a string
  // instruction with a long start-up from about 2 KB, while the records here
  // (one context is 1.2 KB, two are 2.3 KB) zero fastest with plain vector
  // stores, in as few calls as that allows.
  unsigned char *c = static_cast<unsigned char *>(p);
  for (size_t done = 0; done < bytes;) {
    const size_t n = bytes - done < kZeroPiece ? bytes - done : kZeroPiece;
    std::memset(c + done, 0, n);
    done += n;
  }
  return p;
}

void shade_arena_pop(void *p) {
  if (!p || !block.base) return;
  unsigned char *c = static_cast<unsigned char *>(p);
  if (c < block.base || c >= block.base + block.top) return;
  block.top = static_cast<size_t>(c - block.base);
}

size_t shade_arena_enter() {
  if (call_depth++ == 0) block.top = 0;
  return block.top;
}

void shade_arena_leave(size_t mark) {
  --call_depth;
  if (mark <= block.top) block.top = mark;
}

size_t shade_arena_used() { return block.base ? block.top : 0; }
