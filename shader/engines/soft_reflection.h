// Soft (glossy) reflection and refraction: a cone of sample rays around the
// mirror or refracted direction, averaged. With quality 0 the cone is the
// single centre ray, so this is also the plain mirror and refraction.
#pragma once

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Adds the reflected light (tinted by colour highlights, times amount).
void soft_reflection(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                     const double centre[3], double amount, double out[3]);

// Adds the refracted light of one colour band (band weight x amount).
void soft_refraction(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                     const double centre[3], double amount,
                     const double band_weight[3], double out[3]);
