/*
 * Passes single integers and doubles through the host's state callbacks, with doubles travelling
 * as text, and sets the output to zero before a read so that a failed one leaves a defined value.
 */
#include "refhost/anim/stored_values.h"

#include <cstdio>
#include <cstdlib>

namespace refhost {

void stored_write_i4(const HostSaveState *state, int32_t value) {
  state->writeI4(state->writeData, &value, 1);
}

void stored_write_double(const HostSaveState *state, double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  state->writeStr(state->writeData, text);
}

bool stored_read_i4(const HostLoadState *state, int32_t *value) {
  *value = 0;
  return state->readI4(state->readData, value, 1) == 1;
}

bool stored_read_double(const HostLoadState *state, double *value) {
  *value = 0.0;
  char text[40] = {};
  const int length = state->readStr(state->readData, text, sizeof text);
  // A longer string than any number we write cannot be one of ours.
  if (length <= 0 || length >= static_cast<int>(sizeof text)) return false;
  char *end = nullptr;
  const double parsed = std::strtod(text, &end);
  // Rejects text with no number at its start, and text with something left after it, such as
  // "1.5x".
  if (end == text || *end != '\0') return false;
  *value = parsed;
  return true;
}

}  // namespace refhost
