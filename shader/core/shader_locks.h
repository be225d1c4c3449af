// The shader's mutex group, addressed by index.
//
//   0 hand-off table            5 texture evaluation in layers and volumes
//   1 vertex-map reads          6 per-pixel buffer writes
//   2 once-per-frame lights     7 caustics and extra-light caches
//   3 host calls on old hosts   8 radiosity cache
//   4 random seeding            9 inside-diffuse cache
//
// The group is created by the render preparation of any instance and shared
// by all of them. Without the host's multithreading service nothing locks.
#pragma once

#include "host/mt_util.h"
#include "services/host_services.h"

// The module's mutex group, recreated at every newTime of any instance.
extern HostMutexID shader_mutex_group;

enum ShaderLock {
  kLockHandoff = 0,
  kLockVertexMaps = 1,
  kLockLights = 2,
  kLockHostCalls = 3,
  kLockRandom = 4,
  kLockTextures = 5,
  kLockPixelBuffers = 6,
  kLockCausticsCache = 7,
  kLockRadiosityCache = 8,
  kLockInsideCache = 9,
};

inline void shader_lock(int index) {
  const HostMTUtilFuncs *mt = shader_handler_services.mt_util;
  if (mt && shader_mutex_group) mt->lock(shader_mutex_group, index);
}

inline void shader_unlock(int index) {
  const HostMTUtilFuncs *mt = shader_handler_services.mt_util;
  if (mt && shader_mutex_group) mt->unlock(shader_mutex_group, index);
}
