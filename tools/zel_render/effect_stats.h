// The --stats line that says what a frame's rays and time went to: the
// rays traced and the render threads' seconds under each effect the shader
// ran (the rays its hits' shading cast included), the rest of the rays
// (camera rays, the host's own shading), and the filters' time.
#pragma once

#include "refhost/render/render_context.h"

void print_effects(const char *what, const refhost::RenderCounters &counters, double filter_seconds);
