// "MultiThreading Utilities": sets of 16 recursive mutexes addressed by
// index.
//
// The shader re-enters itself on one thread (a ray it casts is shaded
// before the trace returns) while holding a lock, so a thread may lock a
// mutex it already holds. A bad index answers 0 and locks nothing.
// Destroying a set while one of its mutexes is held, or unlocking a mutex
// the thread does not hold, is a caller bug: asserted in debug builds,
// refused (0) otherwise.
#pragma once

#include "host/mt_util.h"

namespace refhost {

HostMTUtilFuncs *mutex_service_record();
// Sets created and not yet destroyed (tests check that cleanup destroys).
int mutex_sets_live();
// Locks held in a set: the calling thread's count by depth, a mutex held
// by another thread counts once.
int mutex_set_held(HostMutexID set);

}  // namespace refhost
