// The frame's light sources as the shader keeps them: one SceneLightRecord
// per host light, rebuilt at the first sample of every frame, and the
// extra-light blocks that "ZEL_Sorvik" objects publish in "Global Render
// Memory" under "ZELEL%08x". The shader reads blocks but never writes them;
// the element arrays belong to the object.
#pragma once

#include <stdint.h>

#include "host/host_types.h"

// Falloff codes of "Falloff type" ("Off", "Linear", "1/distnce",
// "1/distance ^ 2"), shared by the host lights.
enum FalloffCode : int32_t {
  FALLOFF_OFF = 0,
  FALLOFF_LINEAR = 1,
  FALLOFF_INVERSE = 2,
  FALLOFF_INVERSE_SQUARE = 3,
};

// Bits of vertexFlags and particleFlags (objectFlags uses the first three).
enum ExtraLightFlags : int32_t {
  EXTRA_LIGHT_DIFFUSE = 1,
  EXTRA_LIGHT_SPECULAR = 2,
  EXTRA_LIGHT_SHADOW = 4,
  EXTRA_LIGHT_CAUSTICS = 8,
  EXTRA_LIGHT_VOLUMETRICS = 16,
  EXTRA_LIGHT_SSS = 32,
};

struct SceneLightRecord {
  HostItemID item;  // all bits set marks the built-in preview light
  double position[3];
  double right[3];
  double up[3];
  double forward[3];
  double color[3];
  double gain;      // always 1.0
  int32_t type;
  int32_t flags;
  double range;
  int32_t falloff;  // FalloffCode, -1 until probed
};

struct ExtraLightElement {
  float worldPosition[3];
  float objectPosition[3];
  float color[3];
};

struct ExtraLightBlock {
  int32_t enabled;
  int32_t item;
  double boxCenter[3];
  double boxXMin[3];
  double boxXMax[3];
  double boxYMin[3];
  double boxYMax[3];
  double boxZMin[3];
  double boxZMax[3];
  double objectIntensity;
  int32_t objectSampling;
  int32_t objectQuality;
  int32_t objectFalloff;
  double objectRange;
  int32_t objectFlags;
  int32_t vertexCount;
  ExtraLightElement *vertexElements;
  double vertexDensity;
  int32_t vertexFalloff;
  double vertexRange;
  double vertexFuzzy;
  int32_t vertexFlags;
  int32_t particleCount;
  ExtraLightElement *particleElements;
  int32_t particleFalloff;
  double particleRange;
  int32_t particleFlags;
};

// The preview light's item value.
inline HostItemID extra_light_preview_item() {
  return reinterpret_cast<HostItemID>(~static_cast<uintptr_t>(0));
}
