// The shader's writer into the noise-reduction index buffer
// ("ZEL_NR_INDEX"): one cell per pixel holding the noise-prone part of the
// pixel's colour, its normal, surface and component flags.
#pragma once

#include <cstdint>

#include "host/host_types.h"

void nr_write_sample(void *table, int width, int height, int sx, int sy,
                     const double colour[3], const double normal[3],
                     HostSurfaceID surface, uint32_t flags, double smoothing_angle);
