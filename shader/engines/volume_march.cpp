#include "shader/engines/volume_march.h"

// The volumetric engine is not built yet: solids absorb by their colour
// filter alone.
bool volume_textures_active(const ShaderInstance *) { return false; }

void volume_entry_setup(ShaderInstance *, ShadePoint *, LWShaderAccess *) {}

void volume_record_setup(ShaderInstance *, ShadePoint *, LWShaderAccess *) {}
