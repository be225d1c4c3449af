// The owned UV-map name strings of the shader settings ("Direction UV-map"
// per layer, "Norm. control UV-map") and their stored lengths.
//
// A name is allocated with its length plus one terminating zero byte and
// freed by whoever replaces it. The stored length is only trusted after
// normalising: a length that disagrees with its string (an old or damaged
// scene, a hand-edited record) is replaced by the string's real length, so
// that no copy or write ever reads past the end of the string.
#pragma once

#include <stdint.h>

// The longest name the shader keeps (1 MiB): a scene stores and loads any
// name up to it, and a longer one is refused where it would enter.
constexpr int32_t kUvMapNameMax = 1 << 20;

// Frees the name and stores no name (length 0).
void uv_map_name_clear(char **name, int32_t *length) noexcept;
// Replaces the name by a fresh copy of `source`; a null or empty source
// stores no name. Returns 0 when the source is longer than kUvMapNameMax or
// the copy could not be allocated (then no name is stored), 1 otherwise.
int uv_map_name_assign(char **name, int32_t *length, const char *source) noexcept;
// Makes the stored length agree with the string (0 for no name).
void uv_map_name_normalise(char *const *name, int32_t *length) noexcept;
