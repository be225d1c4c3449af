#include "refhost/services/mutex_service.h"

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace refhost {

namespace {

// A recursive mutex that knows its holder and depth, so that destroy and
// unlock can tell a caller bug from a proper call.
struct TrackedMutex {
  std::recursive_mutex mutex;
  std::atomic<std::thread::id> owner{};
  int depth = 0;  // changed only by the owner, under the mutex
};

struct MutexSet {
  TrackedMutex mutexes[HOST_MUTEX_COUNT];
};

std::atomic<int> live_sets{0};

MutexSet *as_set(HostMutexID id) { return reinterpret_cast<MutexSet *>(id); }

HostMutexID set_create() {
  live_sets.fetch_add(1);
  return reinterpret_cast<HostMutexID>(new MutexSet);
}

void set_destroy(HostMutexID id) {
  if (!id) return;
  assert(mutex_set_held(id) == 0 && "mutex set destroyed while a mutex is held");
  live_sets.fetch_sub(1);
  delete as_set(id);
}

int set_lock(HostMutexID id, int index) {
  if (!id || index < 0 || index >= HOST_MUTEX_COUNT) return 0;
  TrackedMutex &m = as_set(id)->mutexes[index];
  m.mutex.lock();
  if (m.depth++ == 0) m.owner.store(std::this_thread::get_id());
  return 1;
}

int set_unlock(HostMutexID id, int index) {
  if (!id || index < 0 || index >= HOST_MUTEX_COUNT) return 0;
  TrackedMutex &m = as_set(id)->mutexes[index];
  if (m.owner.load() != std::this_thread::get_id()) {
    assert(false && "unlock of a mutex this thread does not hold");
    return 0;
  }
  if (--m.depth == 0) m.owner.store(std::thread::id{});
  m.mutex.unlock();
  return 1;
}

}  // namespace

HostMTUtilFuncs *mutex_service_record() {
  static HostMTUtilFuncs record{set_create, set_destroy, set_lock, set_unlock};
  return &record;
}

int mutex_sets_live() { return live_sets.load(); }

int mutex_set_held(HostMutexID id) {
  if (!id) return 0;
  int held = 0;
  for (TrackedMutex &m : as_set(id)->mutexes) {
    // Try-lock tells whether another thread holds it; our own holds show
    // in the depth.
    if (m.mutex.try_lock()) {
      held += m.depth;
      m.mutex.unlock();
    } else {
      held += 1;
    }
  }
  return held;
}

}  // namespace refhost
