// Base colour and normal before any light is computed: the undercoat,
// which replaces the surface colour at grazing angles by the colour a
// short probe sees from just below the surface, and the normal control,
// which turns the normal by the change of the "Norm. control UV-map"
// between the probed point and the point itself.
#pragma once

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Gives the base colour and may turn wNorm.
void undercoat_and_normal(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                          double base[3]);

// The surface directions in which the normal-control map's u grows with v
// constant (Tu) and v grows with u constant (Tv).
void uv_tangents(const LWShaderAccess *sa, const RayContext *ctx, double Tu[3], double Tv[3]);

// The undercoat angle blend between the probed and the surface colour.
void undercoat_blend(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, double base[3]);
