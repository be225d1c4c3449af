// The gradient input lists that the shader offers to its textures: four
// surface input sets (attached to the textured enveloped settings) and two
// volume input sets (attached to the volumetric textures). Each list is a
// host texture context made once per instance with its three functions
// (per-frame preparation, evaluation, release).
#pragma once

#include "host/host_types.h"
#include "host/texture_funcs.h"

constexpr int kSurfaceGradientInputs = 21;  // inputs 1-20 and "Weight Map"
constexpr int kVolumeGradientInputs = 26;

extern const HostGradParamDesc kSurfaceGradientInputTable[kSurfaceGradientInputs];
extern const HostGradParamDesc kVolumeGradientInputTable[kVolumeGradientInputs];

// Per-frame data of one input of one texture.
struct InputFrameData {
  int32_t valid;
  double time;
  double position[3];
  double direction[3];
  int32_t light_type;
  HostItemID item;
};

// The number of inputs of a set: surface set s offers inputs 1 to 17 + s and
// then "Weight Map"; volume set 0 offers 25 inputs, set 1 all 26.
int gradient_inputs_count(int volume, int set) noexcept;
// The n-th input descriptor of a set (0-based), or null.
const HostGradParamDesc *gradient_inputs_descriptor(int volume, int set, int n) noexcept;

// Makes the host texture context of a set, or null.
HostTxtrContextID gradient_inputs_create(const HostTextureFuncs *funcs, int volume,
                                         int set, void *user_data) noexcept;
