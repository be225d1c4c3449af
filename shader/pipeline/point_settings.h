// The settings that can carry a texture, evaluated for one shading point.
#pragma once

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Fills pt->own->point_settings: a textured setting is evaluated at the
// point and clamped; an untextured one takes its frame value unchanged.
void point_settings_evaluate(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa);
