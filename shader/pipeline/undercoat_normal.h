// Base colour and normal before any light is computed: the per-vertex UV
// values of the specular layers and the normal control, the undercoat and
// the normal control itself.
#pragma once

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Reads the layers' and the normal control's UV maps at the polygon's
// vertices into the context (under lock 1).
void read_layer_uvs(ShaderInstance *inst, RayContext *ctx, LWShaderAccess *sa);

// Gives the base colour and may turn wNorm.
void undercoat_and_normal(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                          double base[3]);

// The undercoat angle blend of the base colour.
void undercoat_blend(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                     double base[3]);
