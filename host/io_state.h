/* Scene load and save states. The module writes typed items (32-bit
 * integers, 32-bit floats, strings) and nested blocks; the host chooses the
 * byte encoding (binary or text). Every read reports how much it got, so a
 * truncated or damaged scene is noticed by the reader instead of producing
 * garbage. */
#ifndef ZEL_HOST_IO_STATE_H
#define ZEL_HOST_IO_STATE_H

#include <stdint.h>

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A block: four-character identifier (HOST_ID4) and its token name. */
typedef struct HostBlockIdent {
  uint32_t id;
  const char *token;
} HostBlockIdent;

#define HOST_IO_BINARY 0
#define HOST_IO_TEXT 1

typedef struct HostLoadState {
  int ioMode;
  void *readData;
  /* Each returns the number of items read; fewer than asked means the
   * data ended or was damaged (the rest of the array is zeroed). */
  int (*readI4)(void *readData, int32_t *values, int count);
  int (*readFP)(void *readData, float *values, int count);
  /* Reads one string into buf (at most max bytes including the terminating
   * zero, always terminated when max > 0). Returns the stored length, or
   * -1 when no string could be read. */
  int (*readStr)(void *readData, char *buf, int max);
  /* Looks forward at the current level for the next block whose id is in
   * the list (terminated by a zero id), skipping the items and blocks before
   * it; enters it and returns its id. When none follows, the read position
   * is unchanged and 0 is returned, so a missing block costs nothing. */
  uint32_t (*findBlock)(void *readData, const HostBlockIdent *list);
  /* Leaves the current block, skipping what was not read. */
  void (*endBlock)(void *readData);
  /* Nesting depth (0 = the instance's own level). */
  int (*depth)(void *readData);
} HostLoadState;

typedef struct HostSaveState {
  int ioMode;
  void *writeData;
  void (*writeI4)(void *writeData, const int32_t *values, int count);
  void (*writeFP)(void *writeData, const float *values, int count);
  void (*writeStr)(void *writeData, const char *str);
  void (*beginBlock)(void *writeData, const HostBlockIdent *block, int leaf);
  void (*endBlock)(void *writeData);
  int (*depth)(void *writeData);
} HostSaveState;

#ifdef __cplusplus
}
#endif

#endif
