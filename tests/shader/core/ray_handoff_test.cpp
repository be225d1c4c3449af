/*
 * Exercises the table through which a caster registers before it sends a ray and the nested
 * shading call finds that caster again by ray origin and direction. Registering yields a tag, a
 * record with the same ray source is then looked up, and the tag clears whatever is left. Table,
 * scene info and mutex group are reached through globals, so the fixture swaps in its own and puts
 * the old ones back. Later tests cover tolerances, stale tags, a full table, eight concurrent
 * threads and tables larger than eight slots.
 */
#include "shader/core/ray_handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/core/ray_context.h"
#include "shader/settings/shader_render_prep.h"

namespace {

// The number only serves as an identity to compare; the tests never dereference it.
HostItemID item(uintptr_t n) { return reinterpret_cast<HostItemID>(n); }

class RayHandoff : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = handoff_shared;
    saved_scene_info_ = shader_handler_services.scene_info;
    // Registration is limited by this thread count as well as by the table, so a test that needs
    // another limit must change it.
    scene_info_.numThreads = 8;
    shader_handler_services.scene_info = &scene_info_;
    // The table belongs to the fixture object, which gtest builds anew for each test, so every
    // test starts with empty slots.
    handoff_shared = HandoffShared{&table_, 1, {0, 0}};
  }
  void TearDown() override {
    handoff_shared = saved_;
    shader_handler_services.scene_info = saved_scene_info_;
  }

  // Lookups compare raySource with the registered origin; wPos is the point the ray reached, which
  // a continuing shadow query takes as its next origin.
  LWShaderAccess record_from(const double source[3], const double hit[3]) {
    LWShaderAccess sa{};
    for (int i = 0; i < 3; ++i) {
      sa.raySource[i] = source[i];
      sa.wPos[i] = hit[i];
    }
    return sa;
  }

  HandoffTable table_{};
  HandoffShared saved_{};
  HostSceneInfo scene_info_{};
  HostSceneInfo *saved_scene_info_ = nullptr;
};

TEST_F(RayHandoff, UndirectedShadowQueryStaysRegisteredAndFollowsThePoint) {
  RayContext caster{};
  caster.kind = kRayLight;
  LWShaderAccess casterRecord{};
  casterRecord.objID = item(7);
  const double origin[3] = {1, 2, 3};
  const int32_t tag = handoff_register(&caster, nullptr, 0, origin, nullptr, 0, &casterRecord);
  ASSERT_NE(tag, 0);

  const double hit[3] = {1, 5, 3};
  LWShaderAccess sa = record_from(origin, hit);
  const double view[3] = {0, 1, 0};
  EXPECT_EQ(handoff_find(&sa, view), &caster);
  // The lookup also writes to the record it is given: the caster's object, item 7 from
  // casterRecord, becomes its source.
  EXPECT_EQ(sa.sourceID, item(7));
  EXPECT_EQ(sa.flags & HOST_SHADE_SHADOW_RAY, HOST_SHADE_SHADOW_RAY);
  // With eight slots the low three bits of a tag are the slot index. The reference reads the live
  // table, so it also shows the effect of the clear below.
  const HandoffSlot &slot = table_.slots[tag & 7];
  EXPECT_EQ(slot.context, &caster);
  EXPECT_EQ(slot.origin[1], 5.0);  // continues from the crossed surface

  // The next segment of the same query starts at the crossed point.
  LWShaderAccess next = record_from(hit, origin);
  EXPECT_EQ(handoff_find(&next, view), &caster);
  handoff_clear(tag);
  EXPECT_EQ(slot.context, nullptr);
}

TEST_F(RayHandoff, DirectedRegistrationMatchesOnlyItsDirectionAndIsFreedByTheMatch) {
  RayContext caster{};
  caster.kind = kRayMirror;
  const double origin[3] = {0.5, 0.5, 0.5};
  const double dir[3] = {0, 0, 1};
  const int32_t tag = handoff_register(&caster, nullptr, 0, origin, dir, 1, nullptr);
  ASSERT_NE(tag, 0);
  const double hit[3] = {0.5, 0.5, 4};
  LWShaderAccess sa = record_from(origin, hit);
  const double off[3] = {0, 0.0142, 0.9999};  // dot just below 0.9999
  // A lookup that fails on direction must leave the registration in place, or the matching one
  // after it would find nothing.
  EXPECT_EQ(handoff_find(&sa, off), nullptr);
  EXPECT_EQ(handoff_find(&sa, dir), &caster);
  EXPECT_EQ(table_.slots[tag & 7].context, nullptr);
  EXPECT_EQ(handoff_find(&sa, dir), nullptr);
}

TEST_F(RayHandoff, OriginToleranceIsRelativeSoTheWorldOriginNeverMatches) {
  RayContext caster{};
  // The allowed distance scales with the origin's size. At 100, an offset of 0.00005 matches and
  // 0.001 does not; with loose set, 5 matches and 15 does not. At 0 the allowance shrinks to
  // nothing, so even an identical point misses.
  struct Case {
    double origin[3];
    double source[3];
    int32_t loose;
    bool match;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 0, false},
      {{100, 0, 0}, {100.00005, 0, 0}, 0, true},
      {{100, 0, 0}, {100.001, 0, 0}, 0, false},
      {{100, 0, 0}, {105, 0, 0}, 1, true},
      {{100, 0, 0}, {115, 0, 0}, 1, false},
  };
  for (const Case &c : cases) {
    caster.kind = kRayLight;
    const int32_t tag = handoff_register(&caster, nullptr, c.loose, c.origin, nullptr, 1, nullptr);
    LWShaderAccess sa = record_from(c.source, c.source);
    const double view[3] = {1, 0, 0};
    EXPECT_EQ(handoff_find(&sa, view) == &caster, c.match) << c.source[0];
    // A case that misses leaves its registration behind, so it is cleared before the next case
    // registers.
    handoff_clear(tag);
  }
}

TEST_F(RayHandoff, TagsDifferPerRegistrationAndStaleClearsLeaveNewOnesAlone) {
  RayContext a{}, b{};
  const double origin[3] = {1, 1, 1};
  const int32_t first = handoff_register(&a, nullptr, 0, origin, nullptr, 1, nullptr);
  handoff_clear(first);
  const int32_t second = handoff_register(&b, nullptr, 0, origin, nullptr, 1, nullptr);
  EXPECT_NE(first, second);
  // Both registrations land in the same slot, so only the bits above the index tell a stale tag
  // from the current one.
  EXPECT_EQ(first & 7, second & 7);
  // The high bit also keeps a real tag from being 0, the value that reports a failed registration.
  for (int32_t tag : {first, second}) EXPECT_LT(tag, 0) << "high bit set";
  handoff_clear(first);  // stale: slot now belongs to the second registration
  EXPECT_EQ(table_.slots[second & 7].context, &b);
  handoff_clear(second);
  EXPECT_EQ(table_.slots[second & 7].context, nullptr);
  handoff_clear(0);  // a zero tag does nothing
}

TEST_F(RayHandoff, AFullTableGivesUpAndCastsUnregistered) {
  // The table still has eight slots; the thread count of 2 is what makes the third registration
  // fail.
  scene_info_.numThreads = 2;
  RayContext c[3]{};
  const double origin[3] = {1, 1, 1};
  EXPECT_NE(handoff_register(&c[0], nullptr, 0, origin, nullptr, 1, nullptr), 0);
  EXPECT_NE(handoff_register(&c[1], nullptr, 0, origin, nullptr, 1, nullptr), 0);
  EXPECT_EQ(handoff_register(&c[2], nullptr, 0, origin, nullptr, 1, nullptr), 0);
}

// Eight render threads register, find and clear at once, each through its
// own origin; every lookup must find its own caster and nothing else. Run
// under ThreadSanitizer this also shows that every access is locked.
TEST_F(RayHandoff, EightThreadsRegisterFindAndClearConcurrently) {
  HostMTUtilFuncs *mt = refhost::mutex_service_record();
  HostMTUtilFuncs *saved_mt = shader_handler_services.mt_util;
  HostMutexID saved_group = shader_mutex_group;
  shader_handler_services.mt_util = mt;
  // The group is created before any thread starts and destroyed only after all have joined, since
  // the threads lock through it.
  shader_mutex_group = mt->create();
  std::atomic<int> wrong{0}, found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      RayContext mine{};
      mine.kind = kRayMirror;
      // Origins run from 10 to 17 in x, far further apart than the strict tolerance, so no thread
      // can match another's registration.
      const double origin[3] = {10.0 + t, 1.0, 1.0};
      const double dir[3] = {0, 1, 0};
      const double hit[3] = {10.0 + t, 5.0, 1.0};
      for (int i = 0; i < 2000; ++i) {
        const int32_t tag = handoff_register(&mine, nullptr, 0, origin, dir, 1, nullptr);
        if (!tag) continue;
        LWShaderAccess sa = record_from(origin, hit);
        RayContext *c = handoff_find(&sa, dir);
        if (c == &mine)
          ++found;
        else if (c)
          ++wrong;
        // After a match the slot is already free and may belong to another thread; the stale tag
        // then leaves it alone.
        handoff_clear(tag);
      }
    });
  }
  for (auto &th : threads) th.join();
  mt->destroy(shader_mutex_group);
  shader_mutex_group = saved_group;
  shader_handler_services.mt_util = saved_mt;
  EXPECT_EQ(wrong.load(), 0);
  // Over half of the 16000 rounds must find their caster, so a zero wrong count cannot come from
  // lookups that find nothing.
  EXPECT_GT(found.load(), 8 * 1000);
}

// A host with more render threads than eight gets a table with a slot per
// thread: every one of them can hold a registration at once, and each tag
// names its slot in as many low bits as the table needs.
TEST_F(RayHandoff, LargerTableHoldsARegistrationPerThread) {
  constexpr int kThreads = 15;
  std::vector<HandoffSlot> slots(kThreads);
  // The vector's contiguous slots stand in for the table, with the last member giving their
  // number. It dies before TearDown restores the global, so nothing may use the table in between.
  handoff_shared = HandoffShared{reinterpret_cast<HandoffTable *>(slots.data()), 1, {0, 0}, kThreads};
  scene_info_.numThreads = kThreads;
  EXPECT_EQ(handoff_slot_count(), kThreads);
  EXPECT_EQ(handoff_tag_slot_bits(kThreads), 4);
  RayContext casters[kThreads] = {};
  int32_t tags[kThreads];
  std::vector<bool> used(kThreads, false);
  for (int i = 0; i < kThreads; ++i) {
    const double origin[3] = {1.0 + i, 2, 3}, dir[3] = {0, 0, 1};
    tags[i] = handoff_register(&casters[i], nullptr, 0, origin, dir, 1, nullptr);
    ASSERT_NE(tags[i], 0) << "registration " << i;
    const int slot = tags[i] & 15;
    // Four bits can also hold 15, which is no slot here, so the index is checked before it is
    // used.
    ASSERT_LT(slot, kThreads);
    EXPECT_FALSE(used[static_cast<size_t>(slot)]);
    used[static_cast<size_t>(slot)] = true;
    EXPECT_EQ(slots[static_cast<size_t>(slot)].context, &casters[i]);
  }
  // The table is full: one more finds no slot.
  RayContext extra{};
  const double origin[3] = {9, 9, 9};
  EXPECT_EQ(handoff_register(&extra, nullptr, 0, origin, nullptr, 1, nullptr), 0);
  // Each nested lookup finds its caster, the last slots included.
  for (int i = kThreads - 1; i >= 0; --i) {
    const double source[3] = {1.0 + i, 2, 3}, hit[3] = {1.0 + i, 2, 5}, view[3] = {0, 0, 1};
    LWShaderAccess sa = record_from(source, hit);
    EXPECT_EQ(handoff_find(&sa, view), &casters[i]) << i;
    handoff_clear(tags[i]);  // already freed by the lookup: nothing to do
  }
  for (const HandoffSlot &slot : slots) EXPECT_EQ(slot.context, nullptr);
}

// Eight threads or fewer keep the table and tags of eight slots.
TEST_F(RayHandoff, TableSizeFollowsTheThreadCountFromEightUp) {
  EXPECT_EQ(handoff_table_size_for(1), kHandoffSlots);
  EXPECT_EQ(handoff_table_size_for(8), kHandoffSlots);
  EXPECT_EQ(handoff_table_size_for(15), 15);
  // Sizes are clamped at both ends: one thread still gets kHandoffSlots, and a huge count stops at
  // kHandoffMaxSlots.
  EXPECT_EQ(handoff_table_size_for(100000), kHandoffMaxSlots);
  EXPECT_EQ(handoff_tag_slot_bits(8), 3);
  // Nine slots have indices up to 8, which no longer fits in three bits.
  EXPECT_EQ(handoff_tag_slot_bits(9), 4);
  EXPECT_EQ(handoff_tag_slot_bits(256), 8);
}

}  // namespace
