// The "ZEL_NoiseReduction" pixel filter instance and its handler
// operations (create, destroy, copy, load, save, describe, init, newTime,
// cleanup, flags); process is nr_process.h, the panel nr_panel.h.
//
// The instance holds the four settings and the frame size read at render
// initialisation. Render initialisation fits the "ZEL_NR_INDEX" table to the
// frame, every per-frame preparation empties it, render clean-up frees its
// tiles and address array. Stored settings: version, the three integers and
// "Reduction percent" as one single-precision float; a record newer than
// this build's version is refused with "Version number error!!" and one cut
// short with FILTER_ERROR_DAMAGED, both leaving the instance as it was.
#pragma once

#include <cstdint>

#include "filters/pixel_tile_table.h"
#include "host/global_lookup.h"
#include "host/host_types.h"
#include "host/io_state.h"

constexpr int32_t kNrVersion = 101;

enum NrReductionType : int32_t { kNr3x3 = 0, kNr5x5 = 1, kNr7x7 = 2, kNr9x9 = 3 };

struct NoiseReductionFilter {
  int32_t version;            // 101 at creation; the loaded value after a load
  int32_t frameWidth, frameHeight;
  double pixelAspect;         // read at render initialisation, not used further
  int32_t useSmoothAngle;     // "Use Smooth angle"
  int32_t doIndirect;         // "Do indirect"
  int32_t reductionType;      // "Reduction type" (NrReductionType)
  double reductionPercent;    // "Reduction percent", a fraction
  HostGlobalFunc global;      // the host's lookup handed to create
  char description[64];
  HostXPanelID panel;         // the interface panel, once built
  // Run-time: the "ZEL_NR_INDEX" chunk found at the last initialisation or
  // per-frame preparation (null when the pool has none), so that process
  // need not look the chunk up for every pixel.
  void *table;
};

// The lookup of the last handler activate call (for instances created with
// no private data).
extern HostGlobalFunc nr_host_global;

void *nr_create(void *priv, void *context, HostError *error) noexcept;
// Frees the instance record; the buffer-recover filter uses it too (neither
// instance owns anything besides its record).
void nr_destroy(void *instance) noexcept;
HostError nr_copy(void *to, void *from) noexcept;
HostError nr_load(void *instance, const HostLoadState *state) noexcept;
HostError nr_save(void *instance, const HostSaveState *state) noexcept;
const char *nr_describe(void *instance) noexcept;
HostError nr_init(void *instance, int mode) noexcept;
HostError nr_new_time(void *instance, HostFrame frame, HostTime time) noexcept;
void nr_cleanup(void *instance) noexcept;
unsigned int nr_flags(void *instance) noexcept;
