// Soft (glossy) reflection and refraction: a cone of sample rays around the
// mirror or refracted direction, averaged over the directions that leave
// (reflection) or enter (refraction) the surface. With quality 0, or when
// nothing is left of the quality budget, the cone is the single centre ray,
// so this is also the plain mirror and refraction of the shader.
//
// The sample rays are cast with the own context of the point as the child
// context (kind 1 or 2); the own context describes the shading point again
// when the engine returns.
#pragma once

#include "shader/core/shade_call.h"

// Adds the reflected light (tinted by colour highlights, times amount),
// averaged over the accepted samples. Sets flag 8 when the cone has rings;
// the children's flags arrive shifted left by 10.
void soft_reflection(const ShadeCall &call, const double centre[3], double amount,
                     double out[3]);

// Adds the refracted light of one colour band (band weight x amount),
// averaged over the accepted samples. Sets flag 16 when the cone has rings;
// the children's flags arrive shifted left by 20. `internal`: the light is
// totally reflected back into the material it travels in; the centre is the
// mirror direction, the samples stay in that medium on the side the ray
// arrived on, and the accepted directions are those that leave the surface
// on that side.
void soft_refraction(const ShadeCall &call, const double centre[3], double amount,
                     const double band_weight[3], bool internal, double out[3]);

// The direction in which a ray travelling along `d` leaves the preview
// object through a point whose normal `n` faces into the object: refracted
// with the index ratio `rho` (inside over outside), or mirrored under total
// internal reflection.
void soft_refraction_exit_direction(const double d[3], const double n[3], double rho,
                                    double out[3]);
