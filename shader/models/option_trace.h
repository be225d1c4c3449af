// Tracing that follows a surface's reflection or refraction options, and
// the latitude-longitude environment image lookup.
#pragma once

#include "host/host_types.h"

struct LWShaderAccess;

// options 0: trace from far along the ray (backdrop only); 1: trace; 2: the
// environment image; 3: trace, the image where the ray misses or tracing is
// off; others: black. Returns the traced distance or -1.
double option_trace(int options, const double origin[3], const double direction[3],
                    double colour[3], LWShaderAccess *sa, HostImageID image,
                    int tracing_on, double seam_angle);

// Always -1 (a miss distance); black without the image service or image.
double environment_image_lookup(const double direction[3], HostImageID image,
                                double colour[3], double seam_angle);
