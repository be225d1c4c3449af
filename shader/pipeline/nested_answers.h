// What a nested evaluate answers to the caster whose ray reached it: UV
// values, a plain self-lit colour, probe distances and recorded hits.
#pragma once

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Makes the point self-lit with the host's colour: the caster's ray
// returns the surface's plain colour.
void nested_make_self_lit(LWShaderAccess *sa);

// parent->uvRequest == -1: the caster's UV maps at this point.
void nested_answer_uv(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                      RayContext *parent);

// Kinds 8 and 9: re-trace the probe as a recording ray, keep its distance.
void nested_answer_probe(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                         RayContext *parent);

// Kinds 6 and 7: record what the ray hit.
void nested_answer_record(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                          RayContext *parent);
