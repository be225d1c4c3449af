// The six specular layers: both lobes, rings, beams and halation.
#pragma once

#include "shader/core/shade_call.h"

// One light arriving at the point: travelling along L, with `colour`; k is
// the diffuse factor of the same light.
struct SpecularLight {
  const double *L;
  const double *colour;
  double k;
};

// Adds the specular light of one arriving light, seen along V on a surface
// of colour `base`, to `accumulator`. Returns the sum of the layers'
// amounts (the colour goes only into the accumulator), which the per-pixel
// specular shading sums.
double specular_layers(const ShadeCall &call, const SpecularLight &light, const double V[3],
                       const double base[3], double accumulator[3]);
