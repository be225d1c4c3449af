/*
 * Pulls single items from a scene through the host's read callbacks, guarded by a failure flag
 * that is never cleared here. scene_reader_make checks the state and its callbacks once, so the
 * read functions may call through them after testing only the flag.
 */
#include "services/scene_reader.h"

SceneReader scene_reader_make(const HostLoadState *state) noexcept {
  SceneReader reader{state, 0};
  if (!state || !state->readI4 || !state->readFP || !state->readStr) reader.failed = 1;
  return reader;
}

bool scene_read_i4(SceneReader *reader, int32_t *out) noexcept {
  if (reader->failed) return false;
  int32_t value = 0;
  if (reader->state->readI4(reader->state->readData, &value, 1) != 1) {
    reader->failed = 1;
    return false;
  }
  *out = value;
  return true;
}

bool scene_read_fp(SceneReader *reader, double *out) noexcept {
  if (reader->failed) return false;
  float value = 0.0f;
  if (reader->state->readFP(reader->state->readData, &value, 1) != 1) {
    reader->failed = 1;
    return false;
  }
  *out = static_cast<double>(value);
  return true;
}

int scene_read_string(SceneReader *reader, char *buf, int max) noexcept {
  // An unusable buffer also fails the reader, which stops later reads from continuing out of step.
  if (reader->failed || !buf || max <= 0) {
    reader->failed = 1;
    return -1;
  }
  buf[0] = '\0';
  const int length = reader->state->readStr(reader->state->readData, buf, max);
  buf[max - 1] = '\0';  // whatever the host did, the buffer ends here
  // With max = 16, a length of 15 is accepted and 16 is refused, since one byte belongs to the
  // terminator.
  if (length < 0 || length > max - 1) {
    reader->failed = 1;
    return -1;
  }
  return length;
}
