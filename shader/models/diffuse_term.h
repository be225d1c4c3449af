// The shader's diffuse and translucency model for one arriving light.
#pragma once

struct LWShaderAccess;
struct RayContext;
struct ShaderInstance;

// Scales `colour` in place to the diffuse plus translucent light it gives
// and returns the sum of the two factors. `travel` says that L is the
// direction of travel of the light (illuminate's answer) rather than the
// direction towards it.
double diffuse_term(const double L[3], bool travel, double colour[3],
                    const LWShaderAccess *sa, const RayContext *own,
                    const ShaderInstance *inst);
