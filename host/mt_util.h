/* "MultiThreading Utilities": sets of mutexes addressed by index. A mutex
 * may be locked again by the thread that holds it (the shader re-enters
 * itself through host ray calls while holding one). */
#ifndef ZEL_HOST_MT_UTIL_H
#define ZEL_HOST_MT_UTIL_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostMTUtilFuncs {
  HostMutexID (*create)(void);
  void (*destroy)(HostMutexID set);
  /* Index 0 to 15. Both return 1 on success, 0 for a bad index. */
  int (*lock)(HostMutexID set, int index);
  int (*unlock)(HostMutexID set, int index);
} HostMTUtilFuncs;

#define HOST_MUTEX_COUNT 16

#ifdef __cplusplus
}
#endif

#endif
