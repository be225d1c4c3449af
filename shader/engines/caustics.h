// Soft light sampling and caustics.
//
// With "Caustics quality" above 0 the light loop does not light a point
// with one evaluation per light: every light that takes part in caustics
// is sampled over a cone around the direction to it ("Caustics angle"),
// with two streams per sample. The direct stream casts shadow rays over a
// cone narrowed by "Direct ray sharpness" (soft shadows of a light of that
// angular size); the indirect stream traces caustic path rays (kind 4)
// that this shader's mirror-like and refracting surfaces carry on towards
// the light, so that light arriving along a specular path is the caustic.
#pragma once

#include "shader/core/shade_call.h"

struct ExitSide;
struct SceneLightRecord;

// Whether a light is sampled for soft light and caustics: a host light
// (record l) whose no-caustics flag is clear, or an extra-light element
// (l null) whose group's flags say "Caustics".
bool light_takes_part_in_caustics(const SceneLightRecord *l, int extra_flags);

// Samples one light (group -1: host light `light`; group g: element
// `light` of the g-th extra-light block) with `rings` rings of the
// "Caustics type" pattern and adds its diffuse and specular light, and the
// luminance sums, to the direct accumulators. `scale` multiplies the light
// (1 / density for a thinned vertex element). The own context describes
// the shading point again afterwards.
void sample_light_caustics(const ShadeCall &call, int light, int group, int rings,
                           double scale);

// The same sampling of one light at the exit point of an inside-diffuse
// walk (call: the exit surface's instance and the exit record; `exit` its
// decoded side): one stepper for both streams, the rays leaving on the
// inside, the light shaded by the diffuse model only. The shaded light
// goes to `colour`, the direction of travel of the light's centre to
// `travel`. The own context is left as it was.
void sample_exit_light_caustics(const ShadeCall &call, const ExitSide &exit, int light,
                                int group, int rings, double scale, double colour[3],
                                double travel[3]);

// At a point reached by a caustic path ray (kind 4 or 5): carries the path
// on along `direction` (the mirror direction, or with `refraction` the
// refracted one) with the stage's own soft cone, and returns in `colour`
// the light of the path's source that arrives back along the incoming ray.
// `amount` is the stage's reflection or refraction weight.
void continue_caustic_path(const ShadeCall &call, const double direction[3], double amount,
                           int refraction, double colour[3]);
