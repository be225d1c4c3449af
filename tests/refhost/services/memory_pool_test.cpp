/*
 * Checks a pool of named memory blocks: creation, lookup by name or by pointer, the walk in
 * creation order, and emptying. A block's address is its handle, so the tests pass what create
 * returned to size, id and next. The first three tests use a pool of their own on the stack, while
 * the last goes through the two process-wide service records and has to reset them around its
 * work.
 */
#include "refhost/services/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MemoryPool, CreateIsZeroFilledAlignedAndAnswersTheExistingBlockByName) {
  refhost::MemoryPool pool;
  // Zero must still give a real block, and 1, 3 and 17 are not multiples of 16, so a pool that
  // packed blocks end to end would fail the alignment check.
  for (std::size_t size : {0u, 1u, 3u, 16u, 17u, 1000u}) {
    const std::string name = "block" + std::to_string(size);
    auto *p = static_cast<unsigned char *>(pool.create(name.c_str(), size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
    for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(p[k], 0) << size;
    std::memset(p, 0xAB, size);
    // Same name: the same block, whatever size is asked, contents kept.
    EXPECT_EQ(pool.create(name.c_str(), size + 64), p);
    EXPECT_EQ(pool.find(name.c_str()), p);
    EXPECT_EQ(pool.size(p), size);
    EXPECT_STREQ(pool.id(p), name.c_str());
  }
  EXPECT_EQ(pool.find("nothing"), nullptr);
  EXPECT_EQ(pool.find(nullptr), nullptr);
  EXPECT_EQ(pool.create(nullptr, 8), nullptr);
  // An address that is not a block is answered with null rather than read as one.
  EXPECT_EQ(pool.id(&pool), nullptr);
}

TEST(MemoryPool, FirstAndNextWalkTheBlocksInCreationOrderAndResetEmptiesThePool) {
  refhost::MemoryPool pool;
  EXPECT_EQ(pool.first(), nullptr);
  for (const char *name : {"ZELEL00000001", "ZEL_NR_INDEX", "ZEL_BR_INDEX"}) pool.create(name, 32);
  std::vector<std::string> walked;
  for (void *m = pool.first(); m; m = pool.next(m)) walked.push_back(pool.id(m));
  EXPECT_EQ(walked, (std::vector<std::string>{"ZELEL00000001", "ZEL_NR_INDEX", "ZEL_BR_INDEX"}));
  EXPECT_EQ(pool.next(nullptr), nullptr);
  pool.reset();
  EXPECT_EQ(pool.count(), 0u);
  EXPECT_EQ(pool.first(), nullptr);
  EXPECT_EQ(pool.find("ZEL_NR_INDEX"), nullptr);
}

TEST(MemoryPool, ConcurrentCreatesOfOneNameAgreeOnOneBlock) {
  refhost::MemoryPool pool;
  std::vector<void *> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread stays within its own range of names, thread 2 making own2000 to own2199, so
      // the private names cannot collide and the final count is exactly 1600 plus the shared
      // block.
      for (int k = 0; k < 200; ++k) pool.create(("own" + std::to_string(t * 1000 + k)).c_str(), 8);
      got[t] = pool.create("ZEL_VIREON_CONTACT", 4096);
    });
  for (auto &th : threads) th.join();
  for (void *p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(pool.count(), 8u * 200u + 1u);
}

TEST(MemoryPool, TheTwoServiceRecordsReachSeparatePools) {
  refhost::global_memory_reset();
  refhost::render_memory_reset();
  HostGlobalPool *global = refhost::global_memory_record();
  HostGlobalPool *render = refhost::render_memory_record();
  void *g = global->create("ZEL_VIREON_CONTACT", 64);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(global->find("ZEL_VIREON_CONTACT"), g);
  EXPECT_EQ(render->find("ZEL_VIREON_CONTACT"), nullptr);
  void *r = render->create("ZEL_NR_INDEX", 64);
  EXPECT_EQ(render->first(), r);
  EXPECT_EQ(render->next(r), nullptr);
  EXPECT_STREQ(render->ID(r), "ZEL_NR_INDEX");
  EXPECT_EQ(global->first(), g);
  // Emptying one pool must leave the other's block at its address.
  refhost::render_memory_reset();
  EXPECT_EQ(render->find("ZEL_NR_INDEX"), nullptr);
  EXPECT_EQ(global->find("ZEL_VIREON_CONTACT"), g);
  refhost::global_memory_reset();
}

}  // namespace
