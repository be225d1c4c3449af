// The settings that can carry a texture, evaluated for one shading point.
#pragma once

struct LWMicropol;
struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Fills pt->own->point_settings: a textured setting is evaluated at the
// point and clamped; an untextured one takes its frame value unchanged.
void point_settings_evaluate(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa);

// The texture sample record of the point, filled from the shading record.
void micropol_from_record(const ShaderInstance *inst, const ShadePoint *pt,
                          const LWShaderAccess *sa, LWMicropol *mp);
