// The six specular layers: both lobes, rings, beams and halation.
#pragma once

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Adds the specular light of one arriving light (travelling along L, with
// `colour`) to `accumulator`; k is the diffuse factor of the same light.
// Returns the sum of the layers' amounts (the colour goes only into the
// accumulator), which the per-pixel specular shading sums.
double specular_layers(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                       const double L[3], const double V[3], const double colour[3],
                       double accumulator[3], const double base[3], double k,
                       double distance);
