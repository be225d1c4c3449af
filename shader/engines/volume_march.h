// Absorption inside solids and the volumetric textures.
#pragma once

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Whether any volumetric texture of the instance is in use.
bool volume_textures_active(const ShaderInstance *inst);
// Where the view ray enters and leaves the volume, with the view ray's
// origin and wPos.
void volume_entry_setup(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa);
// The volume record with spotSize and wXfrm.
void volume_record_setup(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa);
