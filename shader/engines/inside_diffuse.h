// Sub-surface light ("inside diffuse").
#pragma once

#include "shader/core/shade_call.h"

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Returns whether the engine ran; its result goes to the inside-diffuse
// accumulator (unmixed) and flag 2.
bool inside_diffuse(const ShadeCall &call, double depth);
