// The shader's writer into the buffer-recover index buffer
// ("ZEL_BR_INDEX"): per pixel the twelve surface values the shader really
// used (raw colour, luminous, diffuse, specular, mirror, transparency,
// shading, diffuse shading, specular shading, shadow).
#pragma once

#include "host/host_types.h"

void br_write_sample(void *table, int width, int height, int sx, int sy,
                     HostSurfaceID surface, const float values[12]);
