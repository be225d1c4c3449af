/*
 * Stores, clears and re-measures a heap-allocated name through the caller's pointer and length,
 * pairing a null name with length 0.
 */
#include "shader/settings/uv_map_name.h"

#include <stdlib.h>
#include <string.h>

void uv_map_name_clear(char **name, int32_t *length) noexcept {
  free(*name);
  *name = nullptr;
  *length = 0;
}

int uv_map_name_assign(char **name, int32_t *length, const char *source) noexcept {
  // The source may be the current name itself: copy before freeing.
  char *copy = nullptr;
  size_t n = 0;
  if (source && source[0]) {
    while (n <= static_cast<size_t>(kUvMapNameMax) && source[n]) ++n;
    // An overlong source stops the scan at kUvMapNameMax + 1, so copy stays null; calloc's extra
    // zeroed byte terminates the string.
    if (n <= static_cast<size_t>(kUvMapNameMax)) copy = static_cast<char *>(calloc(n + 1, 1));
    if (copy) memcpy(copy, source, n);
  }
  free(*name);
  *name = copy;
  *length = copy ? static_cast<int32_t>(n) : 0;
  return (source && source[0] && !copy) ? 0 : 1;
}

// Measures up to the terminating zero, which must exist; the old length is ignored.
void uv_map_name_normalise(char *const *name, int32_t *length) noexcept {
  *length = *name ? static_cast<int32_t>(strlen(*name)) : 0;
}
