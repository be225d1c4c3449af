// UV values of the specular layers' "Direction UV-map"s and of the
// "Norm. control UV-map" at a point, and the UV gradient probe.
#pragma once

#include "shader/core/shade_call.h"

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Reads each named map at the polygon's vertices into the context (under
// lock 1). A map counts as found only when every vertex of the polygon has
// a value. With `with_positions` and the stored switch without a panel
// control on, also the base and deformed vertex positions.
void read_layer_uvs_at(ShaderInstance *inst, RayContext *ctx, LWShaderAccess *sa,
                       bool with_positions);

// The layer's UV at the point (barycentric over the four vertices).
void point_uv(const RayContext *ctx, int layer, const float weights[4], double uv[2]);

// (sin H sin P, cos P, cos H sin P): heading H about +Y, pitch P from +Y.
void axis_from_angles(double H, double P, double out[3]);

// The direction in UV space of the highlight's tangent T at the point,
// measured by UV requests a little to either side; (0, 1) when it cannot
// be measured.
void uv_gradient_probe(const ShadeCall &call, int layer, const double T[3], const double N[3],
                       double s, double g[2]);
