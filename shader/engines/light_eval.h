// Questions every engine asks of a light source: where it is, the frame
// around the direction to it, how much of its light arrives after falloff
// and shadowing, and how much counts under the shader's cone curve.
//
// A light is a pair (light, group): group -1 is the frame's host light of
// that index; group g >= 0 the element `light` of the g-th extra-light
// block (indices below vertexCount are vertex elements, the rest particle
// elements).
#pragma once

#include "extralight/extra_light_records.h"
#include "shader/core/shade_call.h"

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Distance of a distant light.
constexpr double kDistantLightDistance = 1e16;

double falloff_factor(int code, double range, double d);

double light_direction(const ShaderInstance *inst, int light, int group,
                       const double position[3], double dir[3]);

// The caller's frame around the direction to a light: Z towards it, X and
// Y across.
struct FrameAxes {
  double *Z, *X, *Y;
};

double light_frame(const ShaderInstance *inst, int light, int group,
                   const double position[3], const double reference[3], FrameAxes f);

double cone_weight(double c, double angle, double sharpness);

// The angle from the cone's axis beyond which cone_weight is 0 (pi for a
// cone of angle 0, which weighs every direction 1).
double cone_weight_reach(double angle, double sharpness);

// The integral of cone_weight over the directions in front of the axis
// (the light a cone of unit weight gathers, in steradians): a light seen
// over a wider or softer cone spreads the same light over more of them.
double cone_weight_solid_angle(double angle, double sharpness);

// The element's position, colour and group values by the element index rule.
const ExtraLightElement *extra_light_element(const ExtraLightBlock *block, int index,
                                             int *falloff, double *range, int *flags,
                                             bool *vertex);

// One light as a sampling engine asks for it: the pair (light, group), the
// cone its samples are weighted over, and how much farther than its own
// distance its light has come (the falloff applies over both).
struct LightSample {
  int light, group;
  double sharpness, angle, extra_distance;
};

// Adds the light arriving at `position`, weighted by the cone around
// `reference`.
void evaluate_light(const ShadeCall &call, RayContext *ctx, const LightSample &ls,
                    const double position[3], const double reference[3], double accumulator[3]);

// The same for a light reaching `position` (an occluder) from behind it,
// the cone weight taken against the reversed reference.
void evaluate_light_from_behind(const ShadeCall &call, RayContext *ctx, const LightSample &ls,
                                const double position[3], const double reference[3],
                                double accumulator[3]);

// One element of an extra-light block.
struct ExtraElement {
  const ExtraLightBlock *block;
  int element;
};

// 1 when the element lights `position`, 0 when blocked. `dir` comes back
// as the direction of travel from the element to the point.
double evaluate_extra_element(const ShadePoint *pt, LWShaderAccess *sa, RayContext *ctx,
                              ExtraElement e, const double position[3], double colour[3],
                              double dir[3]);

// A sample ray from `origin` along `direction`, at most `reach` long.
struct ReachRay {
  const double *origin;
  const double *direction;
  double reach;
};

// One sample ray towards an object light: 1 reached it, 0 blocked, -1 missed.
double object_light_visibility(const ShadeCall &call, RayContext *ctx,
                               const ExtraLightBlock *block, const ReachRay &ray,
                               double colour[3]);
