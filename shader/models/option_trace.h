// Tracing that follows a surface's reflection or refraction options, and
// the latitude-longitude environment image lookup.
#pragma once

#include "host/host_types.h"

struct LWShaderAccess;

// How one side (reflection or refraction) traces: its "... options" entry
// (0: trace from far along the ray, backdrop only; 1: trace; 2: the
// environment image; 3: trace, the image where the ray misses or tracing is
// off; others: black), its image, whether the host traces that kind of ray,
// and the image's seam angle.
struct OptionTrace {
  int options;
  HostImageID image;
  int tracing_on;
  double seam_angle;
};

// Returns the traced distance or -1.
double option_trace(const OptionTrace &how, const double origin[3], const double direction[3],
                    double colour[3], LWShaderAccess *sa);

// Always -1 (a miss distance); black without the image service or image.
double environment_image_lookup(const double direction[3], HostImageID image,
                                double colour[3], double seam_angle);
