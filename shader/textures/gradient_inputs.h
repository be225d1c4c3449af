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

struct LWMicropol;

// The input number that evaluation gives "Weight Map" (it sits last in every
// surface set, whatever that set's length), and its item kind.
constexpr int kWeightMapInput = 21;
constexpr int kWeightMapItem = 4;

// The caller record of a surface texture evaluated for one light (the
// sample's context). Other surface evaluations attach the shading point
// instead, so the record starts with a tag that a shading point never has
// in that place (its preview mode, 0 to 2).
constexpr uint32_t kTextureLightTag = 0x5A544C52u;
struct TextureLightRecord {
  uint32_t tag;            // kTextureLightTag
  uint32_t flags;          // bit 1: the texture read "Light Indicate Angle"
  double direction[3];     // from the light towards the point
  double specular_angle;
  double specular_level;
};

// Per-frame data of one input of one texture.
struct InputFrameData {
  int32_t valid;
  double time;
  double position[3];
  double direction[3];
  int32_t light_type;
  HostItemID item;  // for "Weight Map": the chosen map's name (a copy kept
                    // in the same allocation)
};

// The number of inputs of a set: surface set s offers inputs 1 to 17 + s and
// then "Weight Map"; volume set 0 offers 25 inputs, set 1 all 26.
int gradient_inputs_count(int volume, int set) noexcept;
// The n-th input descriptor of a set (0-based), or null.
const HostGradParamDesc *gradient_inputs_descriptor(int volume, int set, int n) noexcept;

// Makes the host texture context of a set, or null.
HostTxtrContextID gradient_inputs_create(const HostTextureFuncs *funcs, int volume,
                                         int set, void *user_data) noexcept;

// Per-frame preparation of input `input` (0-based) of a set: resolves the
// item it measures from at `time`. `desc` is the input's descriptor as the
// host hands it over, carrying the item (or weight map name) the user chose;
// null stands for the list's own entry (nothing chosen). `user_data` is the
// texture's (for volume sets the volumetric texture's bounding-box record).
// Null without memory.
InputFrameData *gradient_inputs_prepare(int volume, int set, void *user_data,
                                        const HostGradParamDesc *desc, int input,
                                        HostTime time) noexcept;
void gradient_inputs_release(InputFrameData *data) noexcept;

// The value of surface input `number` (1 to 20, or kWeightMapInput) and of
// volume input `number` (1 to 26) at a sample; `d` may be null.
double gradient_inputs_surface_value(int number, const InputFrameData *d,
                                     const LWMicropol *mp) noexcept;
double gradient_inputs_volume_value(int number, const InputFrameData *d,
                                    const LWMicropol *mp) noexcept;
