// The "ZEL_Sorvik" instance record: the settings of the object, vertex and
// particle lights of one scene object, the host handles behind them and the
// per-frame scratch of block publishing. Enveloped settings keep their
// current value in three doubles beside the host's parameter handle
// (scalars use the first double, colours all three).
#pragma once

#include <stdint.h>

#include "host/host_types.h"
#include "host/micropol.h"

constexpr int32_t kSorvikVersion = 101;

// Error texts handed to the host.
#define SORVIK_ERROR_MEMORY "Couldn't allocate memory!"
#define SORVIK_ERROR_VERSION "Version number error!!"

struct SorvikParam {
  double value[3];
  HostVParmID parm;
};

struct ExtraLightObject {
  int32_t version;
  HostItemID item;
  HostChanGroupID channelGroup;
  HostChanGroupID vertexChannelGroup;
  HostChanGroupID particleChannelGroup;
  HostTxtrContextID particleColorContext;
  HostTxtrContextID vertexColorContext;
  int32_t enable;
  SorvikParam objectIntensity;
  SorvikParam objectRange;
  int32_t objectFalloff;
  int32_t objectSampling;
  int32_t objectQuality;
  int32_t objectDiffuse, objectSpecular, objectShadow;
  SorvikParam vertexColor;
  SorvikParam vertexIntensity;
  SorvikParam vertexRange;
  SorvikParam vertexColorLevel;
  SorvikParam vertexFuzzy;
  int32_t vertexFalloff;
  double vertexDensity;
  int32_t vertexDiffuse, vertexSpecular, vertexShadow, vertexCaustics, vertexVolumetrics,
      vertexSSS;
  int32_t vertexMapNameLength;
  char *vertexMapName;  // owned; null for "(none)"
  int32_t vertexMapIndex;
  SorvikParam particleColor;
  SorvikParam particleIntensity;
  SorvikParam particleRange;
  int32_t particleFalloff;
  int32_t particleDiffuse, particleSpecular, particleShadow, particleCaustics,
      particleVolumetrics, particleSSS;
  HostItemID textureUserData;  // the item, handed to the host behind the colour parameters
  double boundingBox[6];       // xmin, xmax, ymin, ymax, zmin, zmax (object space)
  double basePosition[3];      // world position at time 0
  LWMicropol micropolygon;
  double *particleData;        // (age, speed, size) of the particle being coloured
  char description[32];
};

// The ten enveloped parameters in one table: creation, copy, clamps and the
// order of the parameter blocks in a scene all follow it.
struct SorvikParamDesc {
  SorvikParam ExtraLightObject::*field;
  const char *channel;
  int envType;      // HOST_VP_*
  int texType;      // HOST_VPF_*
  int group;        // 0 channelGroup, 1 vertexChannelGroup, 2 particleChannelGroup
  double initial[3];
  double clampMax;  // per-frame clamp [0, clampMax]
};

constexpr int kSorvikParams = 10;
// In scene order: objectRange, objectIntensity, vertexRange, vertexIntensity,
// vertexColorLevel, vertexFuzzy, vertexColor, particleRange,
// particleIntensity, particleColor.
extern const SorvikParamDesc kSorvikParamTable[kSorvikParams];

// The render-memory block name "ZELEL%08x" of an item (9 + 5 characters).
void sorvik_block_name(HostItemID item, char out[16]) noexcept;
