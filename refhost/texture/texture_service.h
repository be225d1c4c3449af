// "Texture Functions" and "Texture Editor 2" as service records, and their
// registration.
//
// Handles are the objects themselves (Texture, TextureLayer); contexts go
// through the context table. Null handles are answered with null / 0 and
// ignored by the operations that change things.
#pragma once

#include "host/texture_funcs.h"

namespace refhost {

const HostTextureFuncs *texture_funcs();

// Registers "Texture Functions" and "Texture Editor 2" in the
// ServiceRegistry.
void texture_services_install();

}  // namespace refhost
