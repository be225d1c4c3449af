// Light passes reported by shaders, kept per render thread.
#include "refhost/render/light_pass_service.h"

#include "refhost/render/render_thread.h"

namespace refhost {

namespace {

static_assert(kShaderPasses == HOST_PASS_COUNT, "a plane triple for every pass a shader reports");

void record_passes(const void *record, const double passes[][3]) {
  RenderThread *t = render_thread_current();
  // Only the camera sample's own record: a shader shading a ray it or
  // another cast reports nothing that adds up to a pixel.
  if (!t || !passes || record != &t->levels[0].sa) return;
  for (int p = 0; p < kShaderPasses; ++p)
    for (int c = 0; c < 3; ++c) t->camera_passes[static_cast<size_t>(3 * p + c)] = passes[p][c];
  t->passes_reported = true;
}

HostLightPasses g_record{record_passes};

}  // namespace

HostLightPasses *light_pass_service_record() { return &g_record; }

}  // namespace refhost
