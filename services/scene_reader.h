// Reading the stored items of a shader instance with one failure flag.
//
// Every length, count and value of a scene comes from a file that may be
// cut short or damaged. The reader takes one item at a time and stores it
// only when the host delivered it; after the first short read (or a
// missing read function) it is failed and every later read does nothing,
// so a loader can read a run of items and test the flag once.
#pragma once

#include <stdint.h>

#include "host/io_state.h"

// Load errors of stored data that cannot be what a writer wrote (cut short,
// a negative or oversized length, an item of the wrong type), and of memory
// that ran out while reading.
#define SHADER_ERROR_DAMAGED "Damaged scene data."
#define SHADER_ERROR_MEMORY "Couldn't allocate memory!"

struct SceneReader {
  const HostLoadState *state;
  int failed;
};

SceneReader scene_reader_make(const HostLoadState *state) noexcept;
// One I4 into *out; false (and *out unchanged) when it could not be read.
bool scene_read_i4(SceneReader *reader, int32_t *out) noexcept;
// One FP item, widened to double.
bool scene_read_fp(SceneReader *reader, double *out) noexcept;
// One string into buf (max bytes with the terminating zero). Returns the
// stored length, or -1 (and the reader fails) when no string was there or
// it does not fit the buffer.
int scene_read_string(SceneReader *reader, char *buf, int max) noexcept;
