#include "filters/buffer_recover/br_index_buffer.h"

// The cell layout and its filter arrive with the buffer-recover filter;
// until then samples are not recorded.
void br_write_sample(void *, int, int, int, int, HostSurfaceID, const float *) {}
