// The caller record a volumetric texture sample carries (the micropolygon's
// context): the shading record of the point first, then the colour
// texture's coverage at the current sample, for the volume gradient inputs.
// The marcher fills it; the gradient inputs read it.
#pragma once

struct LWShaderAccess;
struct VolumeRecord;

struct VolumeTextureCaller {
  const LWShaderAccess *record;
  double coverage;
  const VolumeRecord *volume;
};
