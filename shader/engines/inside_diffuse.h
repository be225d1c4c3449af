// Sub-surface light ("inside diffuse").
#pragma once

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Returns whether the engine ran; its result goes to the inside-diffuse
// accumulator (unmixed) and flag 2.
bool inside_diffuse(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa,
                    double depth);
