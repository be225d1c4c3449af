// The "ZEL_BufferRecover" pixel filter: after the frame it writes the
// surface values that the shader recorded in "ZEL_BR_INDEX" into the host's
// render buffers (raw colour, luminosity, diffuse, specular, mirror,
// transparency, shading, diffuse and specular shading, shadow). The pixel's
// RGBA is written back as read; a pixel without a recorded cell gets its
// own buffer values back unchanged.
//
// The instance holds only its format version (100) besides the frame size
// read at render initialisation. Its destroy is nr_destroy: neither filter
// instance owns anything besides its record.
#pragma once

#include <cstdint>

#include "host/global_lookup.h"
#include "host/host_types.h"
#include "host/io_state.h"
#include "host/pixel_access.h"

constexpr int32_t kBrVersion = 100;

struct BufferRecoverFilter {
  int32_t version;  // 100 at creation; the loaded value after a load
  int32_t frameWidth, frameHeight;
  double pixelAspect;  // read at render initialisation, not used further
  HostGlobalFunc global;
  char description[64];
  // Run-time: the "ZEL_BR_INDEX" chunk found at the last initialisation or
  // per-frame preparation, or null.
  void *table;
};

void *br_create(void *priv, void *context, HostError *error) noexcept;
HostError br_copy(void *to, void *from) noexcept;
HostError br_load(void *instance, const HostLoadState *state) noexcept;
HostError br_save(void *instance, const HostSaveState *state) noexcept;
const char *br_describe(void *instance) noexcept;
HostError br_init(void *instance, int mode) noexcept;
HostError br_new_time(void *instance, HostFrame frame, HostTime time) noexcept;
void br_cleanup(void *instance) noexcept;
void br_process(void *instance, const LWPixelAccess *pa) noexcept;
unsigned int br_flags(void *instance) noexcept;
