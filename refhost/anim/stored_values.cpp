/*
 * Writes and reads single numbers and strings as items of the host's save and load states. The
 * number readers zero their output before reading, so a failed read leaves zero there. The string
 * pair builds on the I4 pair for its byte count.
 */
#include "refhost/anim/stored_values.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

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
  // The first test catches text that holds no number, the second catches anything left after it:
  // "1.5x" parses as 1.5 but stops at the x and fails.
  if (end == text || *end != '\0') return false;
  *value = parsed;
  return true;
}

void stored_write_string(const HostSaveState *state, const std::string &value) {
  stored_write_i4(state, static_cast<int32_t>(value.size()));
  state->writeStr(state->writeData, value.c_str());
}

bool stored_read_string(const HostLoadState *state, std::string *value, int32_t max_bytes) {
  value->clear();
  int32_t count = 0;
  if (!stored_read_i4(state, &count) || count < 0 || count > max_bytes) return false;
  // One byte beyond the count is for the terminator, so a count of 5 reads into 6 bytes.
  std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
  const int length = state->readStr(state->readData, text.data(), count + 1);
  if (length != count) return false;
  value->assign(text.data(), static_cast<size_t>(count));
  return true;
}

}  // namespace refhost
