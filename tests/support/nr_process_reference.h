// The noise-reduction filter's process as first written: one cell read,
// one normal test and one colour factor in double per kernel tap, nothing
// kept between pixels. The module's kernel keeps per-cell values and pair
// weights between pixels and must give the same results; the equality
// tests filter the same frames with both.
#pragma once

#include "host/pixel_access.h"

void nr_process_reference(void *instance, const LWPixelAccess *pa);
