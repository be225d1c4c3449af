/* "Global Memory" and "Global Render Memory": named blocks of host memory
 * found by name by every instance. Global Memory blocks live until the host
 * discards them; render-memory chunks live through a render. */
#ifndef ZEL_HOST_MEMORY_FUNCS_H
#define ZEL_HOST_MEMORY_FUNCS_H

#include <stddef.h>

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostGlobalPool {
  void *(*first)(void);
  void *(*next)(void *memory);
  void *(*find)(const char *id);
  const char *(*ID)(void *memory);
  /* Allocates a zero-filled named block, or returns the existing one. */
  void *(*create)(const char *id, size_t size);
} HostGlobalPool;

#ifdef __cplusplus
}
#endif

#endif
