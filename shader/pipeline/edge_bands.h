// What a surface does with light it reflects or lets through: the edge
// effect at grazing angles, chromatic aberration over colour bands, the
// reflection and refraction stages, the transmission and luminosity terms
// of "Color mode", and the answer to a shadow query crossing the surface.
#pragma once

#include "shader/core/shade_call.h"

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Simple edge form: raises mirror and opacity towards grazing view. er and
// eo (may be null) receive the edge weights.
void edge_effect(LWShaderAccess *sa, const double *point_settings, double cosNV,
                 double *er, double *eo);

// One random wavelength per ray: shifts eta and tints the colour.
void chromatic_shift(LWShaderAccess *sa, const double *point_settings);

// The band weight of band j of `bands` (1 to 6).
void band_weight(int bands, int j, double out[3]);

// Reflection and refraction per colour band (evaluate step 25).
void reflect_refract_bands(const ShadeCall &call);

// Transmission and luminosity by "Color mode" (evaluate step 27).
void transmission_terms(const ShadeCall &call);

// A nested evaluate reached by a light or shadow query (parent kind 0 or
// below): how much of the query's light passes, and its colour.
void transmission_answer(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                         RayContext *parent);
