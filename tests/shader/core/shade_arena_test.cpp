// The per-thread shading arena: aligned zeroed pushes, stack-like pops,
// exhaustion as a failed allocation, and a fresh block after a new
// preparation.
#include "shader/core/shade_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace {

class ShadeArena : public ::testing::Test {
 protected:
  void SetUp() override {
    shade_arena_release_all();
    ASSERT_TRUE(shade_arena_prepare(1));
  }
  void TearDown() override { shade_arena_release_all(); }
};

TEST_F(ShadeArena, PushesAreAlignedZeroedAndPopLikeAStack) {
  const size_t mark = shade_arena_enter();
  auto *a = static_cast<unsigned char *>(shade_arena_push_zeroed(100));
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xAB, 100);
  auto *b = static_cast<unsigned char *>(shade_arena_push_zeroed(10));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
  EXPECT_GE(b, a + 100);
  shade_arena_pop(a);  // pops b as well
  EXPECT_EQ(shade_arena_used(), mark);
  // The memory comes back dirty; a zeroed push still starts at zero.
  auto *c = static_cast<unsigned char *>(shade_arena_push_zeroed(100));
  ASSERT_EQ(c, a);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(c[i], 0) << i;
  shade_arena_pop(nullptr);  // ignored
  int outside = 0;
  shade_arena_pop(&outside);  // not from the block: ignored
  EXPECT_GT(shade_arena_used(), mark);
  shade_arena_leave(mark);
  EXPECT_EQ(shade_arena_used(), 0u);
}

TEST_F(ShadeArena, AFullBlockFailsThePushAndStaysUsable) {
  const size_t mark = shade_arena_enter();
  void *first = shade_arena_push(64);
  ASSERT_NE(first, nullptr);
  int pushed = 0;
  while (shade_arena_push(4096)) ++pushed;
  EXPECT_GT(pushed, 16);  // room for deep recursion
  while (shade_arena_push(64)) {
  }
  EXPECT_EQ(shade_arena_push(1), nullptr) << "still full";
  EXPECT_EQ(shade_arena_push(size_t{1} << 40), nullptr) << "far too large";
  EXPECT_EQ(shade_arena_push(SIZE_MAX), nullptr) << "a size that would wrap when rounded";
  shade_arena_pop(first);
  EXPECT_NE(shade_arena_push(4096), nullptr) << "popping frees the room again";
  shade_arena_leave(mark);
}

TEST_F(ShadeArena, TheOutermostCallStartsFromAnEmptyBlockAndNestedCallsKeepTheirs) {
  const size_t outer = shade_arena_enter();
  EXPECT_EQ(outer, 0u);
  void *kept = shade_arena_push(64);
  (void)shade_arena_push(64);  // a stage that forgot to pop
  const size_t inner = shade_arena_enter();
  EXPECT_EQ(inner, 128u) << "a nested call does not reset";
  (void)shade_arena_push(64);
  shade_arena_leave(inner);
  EXPECT_EQ(shade_arena_used(), 128u);
  shade_arena_leave(outer);
  EXPECT_EQ(shade_arena_enter(), 0u) << "the next camera sample starts empty";
  EXPECT_EQ(shade_arena_push(64), kept);
  shade_arena_leave(0);
}

TEST_F(ShadeArena, ANewPreparationVoidsTheThreadsOldBlock) {
  shade_arena_enter();
  ASSERT_NE(shade_arena_push(64), nullptr);
  shade_arena_leave(0);
  shade_arena_release_all();
  ASSERT_TRUE(shade_arena_prepare(1));
  shade_arena_enter();
  void *p = shade_arena_push(64);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 64);  // ASan: the new block, not the freed one
  EXPECT_EQ(shade_arena_used(), 64u);
  shade_arena_leave(0);
}

// A host may shade every frame on new threads: each frame's threads find
// blocks, while within one frame the threads beyond the blocks fail.
TEST_F(ShadeArena, EachFrameHandsTheBlocksOutAgain) {
  auto push_on_new_thread = [] {
    bool ok = false;
    std::thread t([&] {
      const size_t mark = shade_arena_enter();
      ok = shade_arena_push(64) != nullptr;
      shade_arena_leave(mark);
    });
    t.join();
    return ok;
  };
  int frame_pushes = 0;
  while (frame_pushes < 100 && push_on_new_thread()) ++frame_pushes;
  EXPECT_GE(frame_pushes, 2) << "one render thread and spares";
  EXPECT_LT(frame_pushes, 100) << "a frame's blocks run out";
  for (int frame = 0; frame < 5; ++frame) {
    shade_arena_new_frame();
    EXPECT_TRUE(push_on_new_thread()) << frame;
  }
}

}  // namespace
