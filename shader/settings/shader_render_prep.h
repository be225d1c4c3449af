// Render preparation of the shader: init at the start of a render, newTime
// before every frame, cleanup at the end.
//
// They turn the stored settings into the frame's values (envelopes
// evaluated once per frame and clamped), read what shading needs from the
// owning surface, decide which sample caches exist for the frame and set up
// the module-wide objects all instances share while rendering: the hand-off
// table (handoff_table.h), the mutex group and the two per-pixel buffer
// addresses.
#pragma once

#include "host/host_types.h"
#include "shader/core/shader_instance.h"
#include "shader/core/shader_locks.h"

// Thresholds below which a cache's tolerance counts as switched off.
constexpr double kCacheErrorMin = 0.001;

HostError shader_init(void *instance, int mode) noexcept;
HostError shader_new_time(void *instance, HostFrame frame, HostTime time) noexcept;
void shader_cleanup(void *instance) noexcept;

// Frees the two light lists and all seven sample-cache tables.
void shader_free_runtime(ShaderInstance *inst) noexcept;
void shader_free_caches(ShaderInstance *inst) noexcept;
