/*
 * Exercises the mutex service through its function record: a set is created, its mutexes are
 * locked and unlocked by index, and the set is destroyed with nothing held. Lock and unlock answer
 * 1 on success and 0 on refusal. What happens on misuse depends on the build, so those tests are
 * chosen by NDEBUG.
 */
#include "refhost/services/mutex_service.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MutexService, LocksAreRecursiveAndBadIndicesAnswerZero) {
  HostMTUtilFuncs *mt = refhost::mutex_service_record();
  const int live = refhost::mutex_sets_live();
  HostMutexID set = mt->create();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(refhost::mutex_sets_live(), live + 1);
  for (int bad : {-1, HOST_MUTEX_COUNT, 1000}) {
    EXPECT_EQ(mt->lock(set, bad), 0);
    EXPECT_EQ(mt->unlock(set, bad), 0);
  }
  EXPECT_EQ(mt->lock(nullptr, 0), 0);
  // The shader re-enters itself while holding lock 0.
  EXPECT_EQ(mt->lock(set, 0), 1);
  EXPECT_EQ(mt->lock(set, 0), 1);
  EXPECT_EQ(mt->lock(set, 15), 1);
  // Counts locks, not mutexes: index 0 twice plus index 15 once makes 3.
  EXPECT_EQ(refhost::mutex_set_held(set), 3);
  EXPECT_EQ(mt->unlock(set, 15), 1);
  EXPECT_EQ(mt->unlock(set, 0), 1);
  EXPECT_EQ(mt->unlock(set, 0), 1);
  EXPECT_EQ(refhost::mutex_set_held(set), 0);
  mt->destroy(set);
  EXPECT_EQ(refhost::mutex_sets_live(), live);
}

TEST(MutexService, OneIndexExcludesOtherThreadsAndOthersDoNot) {
  HostMTUtilFuncs *mt = refhost::mutex_service_record();
  HostMutexID set = mt->create();
  long counter = 0;  // guarded by mutex 6 only
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        // Nested so that recursion is tested under contention too; each lock needs its own unlock,
        // or the other threads would wait for ever.
        mt->lock(set, 6);
        mt->lock(set, 6);
        ++counter;
        mt->unlock(set, 6);
        mt->unlock(set, 6);
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(counter, 8L * 20000L);
  // Held by this thread, mutex 6 blocks another thread; mutex 7 does not.
  mt->lock(set, 6);
  bool other_free = false;
  // Tries index 7 alone, since locking 6 here would wait for this thread while it waits in join.
  // The join also makes other_free readable without a race.
  std::thread([&] {
    other_free = mt->lock(set, 7) == 1;
    mt->unlock(set, 7);
  }).join();
  EXPECT_TRUE(other_free);
  mt->unlock(set, 6);
  mt->destroy(set);
}

#ifdef NDEBUG
TEST(MutexService, UnlockingAMutexNotHeldIsRefused) {
  HostMTUtilFuncs *mt = refhost::mutex_service_record();
  HostMutexID set = mt->create();
  EXPECT_EQ(mt->unlock(set, 3), 0);
  mt->destroy(set);
}
#else
TEST(MutexServiceDeathTest, DestroyingAHeldSetIsCaughtInDebugBuilds) {
  // Runs the dying statement in a freshly started process, which suits a program whose other tests
  // start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HostMTUtilFuncs *mt = refhost::mutex_service_record();
  EXPECT_DEATH(
      {
        HostMutexID set = mt->create();
        mt->lock(set, 2);
        mt->destroy(set);
      },
      "held");
  EXPECT_DEATH(
      {
        HostMutexID set = mt->create();
        mt->unlock(set, 2);
      },
      "does not hold");
}
#endif

}  // namespace
