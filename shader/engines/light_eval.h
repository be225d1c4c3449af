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

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Distance of a distant light.
constexpr double kDistantLightDistance = 1e16;

double falloff_factor(int code, double range, double d);

double light_direction(const ShaderInstance *inst, int light, int group,
                       const double position[3], double dir[3]);

double light_frame(const ShaderInstance *inst, int light, int group,
                   const double position[3], const double reference[3], double Z[3],
                   double X[3], double Y[3]);

double cone_weight(double c, double angle, double sharpness);

// The element's position, colour and group values by the element index rule.
const ExtraLightElement *extra_light_element(const ExtraLightBlock *block, int index,
                                             int *falloff, double *range, int *flags,
                                             bool *vertex);

void evaluate_light(ShaderInstance *inst, ShadePoint *pt, const double position[3],
                    const double reference[3], double accumulator[3], LWShaderAccess *sa,
                    RayContext *ctx, double sharpness, double angle, double extra_distance,
                    int light, int group);

void evaluate_light_from_behind(ShaderInstance *inst, ShadePoint *pt, int light,
                                const double reference[3], double accumulator[3],
                                LWShaderAccess *sa, RayContext *ctx, double sharpness,
                                double angle, double extra_distance, int group,
                                const double position[3]);

// 1 when the element lights the point, 0 when blocked. `dir` comes back as
// the direction of travel from the element to the point.
double evaluate_extra_element(ShaderInstance *inst, const ShadePoint *pt, double colour[3],
                              double dir[3], LWShaderAccess *sa, RayContext *ctx,
                              const ExtraLightBlock *block, int element,
                              const double position[3]);

// One sample ray towards an object light: 1 reached it, 0 blocked, -1 missed.
double object_light_visibility(const ShadePoint *pt, LWShaderAccess *sa,
                               const ExtraLightBlock *block, const double origin[3],
                               const double direction[3], double max_distance,
                               RayContext *ctx, double colour[3]);
