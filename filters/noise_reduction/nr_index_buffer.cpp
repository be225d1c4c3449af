#include "filters/noise_reduction/nr_index_buffer.h"

// The cell layout and its filter arrive with the noise-reduction filter;
// until then samples are not recorded.
void nr_write_sample(void *, int, int, int, int, const double *, const double *,
                     HostSurfaceID, uint32_t, double) {}
