// Indirect diffuse light (radiosity).
#pragma once

#include "shader/core/shade_call.h"

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Whether the engine's run conditions 1 to 5 hold for this point (the
// ambient term is added only when they do not).
bool radiosity_conditions_hold(const ShaderInstance *inst, const ShadePoint *pt,
                               const LWShaderAccess *sa);

// Fills the radiosity accumulators; sets flag 1 when it runs.
void compute_radiosity(const ShadeCall &call);
