// The frame's light lists. At the first sample of a frame (under lock 2)
// the shader copies the host's lights into SceneLightRecords, collects the
// enabled extra-light blocks that the extra-light objects published in
// "Global Render Memory", and classifies each host light's falloff by
// probing the host's own illuminate just in front of the light.
#include "shader/pipeline/frame_lights.h"

#include <cstdlib>
#include <cstring>

#include "host/item_info.h"
#include "host/light_info.h"
#include "host/memory_funcs.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/sample_cache.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// Only the first five characters are compared, so a longer name with this prefix also matches. A
// null name does not.
bool is_block_name(const char *id) { return id && std::strncmp(id, "ZELEL", 5) == 0; }

// The vector is zeroed before the query, so if the host writes nothing the axis falls back to +Z
// and a zero vector is never normalized.
void unit_axis(HostItemInfo *ii, HostItemID item, int code, double time, double out[3]) {
  vec_set(out, 0.0, 0.0, 0.0);
  ii->param(item, code, time, out);
  if (vec_length(out) == 0.0) vec_set(out, 0.0, 0.0, 1.0);
  vec_normalize(out);
}

double colour_sum(const double c[3]) { return c[0] + c[1] + c[2]; }

}  // namespace

ExtraLightBlock **collect_extra_light_blocks(int32_t *count) {
  *count = 0;
  HostGlobalPool *pool = shader_handler_services.render_memory;
  if (!pool || !pool->first || !pool->next || !pool->ID) return nullptr;
  int n = 0;
  for (void *c = pool->first(); c; c = pool->next(c))
    if (is_block_name(pool->ID(c))) ++n;
  if (n == 0) return nullptr;
  // Sized for every block with the name plus the closing null, though disabled ones are then left
  // out. If all are disabled the result is an empty array with count 0, not null. The entries
  // point into the pool itself, so just the array is to be freed.
  ExtraLightBlock **blocks =
      static_cast<ExtraLightBlock **>(std::calloc(static_cast<size_t>(n) + 1, sizeof *blocks));
  if (!blocks) return nullptr;
  int k = 0;
  for (void *c = pool->first(); c && k < n; c = pool->next(c)) {
    if (!is_block_name(pool->ID(c))) continue;
    ExtraLightBlock *b = static_cast<ExtraLightBlock *>(c);
    if (b->enabled) blocks[k++] = b;
  }
  blocks[k] = nullptr;
  *count = k;
  return blocks;
}

void gather_frame_lights(ShaderInstance *inst, const ShadePoint *pt) {
  const ShaderHandlerServices &hs = shader_handler_services;
  // The old list goes first and the count drops to 0, so leaving early does not keep a pointer to
  // freed records.
  std::free(inst->lights);
  inst->lights = nullptr;
  inst->light_count = 0;

  // Without item information (the preview path) one distant white light.
  if (!hs.item_info) {
    SceneLightRecord *l = static_cast<SceneLightRecord *>(std::calloc(1, sizeof *l));
    if (!l) return;
    l->item = reinterpret_cast<HostItemID>(~static_cast<uintptr_t>(0));
    vec_set(l->forward, 0.57735, -0.57735, 0.57735);
    vec_set(l->right, 1.0, 0.0, 0.0);
    // The right axis is made perpendicular to forward before the cross product, which gives a unit
    // up vector only from perpendicular unit vectors. Here (1, 0, 0) turns into about (0.816,
    // 0.408, -0.408).
    vec_reject_normalize(l->right, l->forward);
    vec_cross(l->forward, l->right, l->up);
    vec_set(l->color, 1.0, 1.0, 1.0);
    l->gain = 1.0;
    l->range = 1.0;
    l->type = 0;
    l->flags = 0;
    l->falloff = 0;
    inst->lights = l;
    inst->light_count = 1;
    std::free(inst->extra_lights);
    inst->extra_lights = nullptr;
    inst->extra_light_count = 0;
    return;
  }

  HostItemInfo *ii = hs.item_info;
  const HostLightInfo *li = hs.light_info;
  int n = 0;
  if (ii->first && ii->next)
    for (HostItemID it = ii->first(HOST_ITEM_LIGHT, nullptr); it; it = ii->next(it)) ++n;
  if (n > 0 && ii->param) {
    SceneLightRecord *lights =
        static_cast<SceneLightRecord *>(std::calloc(static_cast<size_t>(n), sizeof *lights));
    if (lights) {
      int k = 0;
      // The second walk is bounded by the first one's count, so a list that grew in between cannot
      // overrun the array.
      for (HostItemID it = ii->first(HOST_ITEM_LIGHT, nullptr); it && k < n; it = ii->next(it)) {
        SceneLightRecord &l = lights[k++];
        l.item = it;
        ii->param(it, HOST_IP_W_POSITION, pt->frame_time, l.position);
        unit_axis(ii, it, HOST_IP_FORWARD, pt->frame_time, l.forward);
        unit_axis(ii, it, HOST_IP_RIGHT, pt->frame_time, l.right);
        unit_axis(ii, it, HOST_IP_UP, pt->frame_time, l.up);
        if (li && li->color) li->color(it, pt->frame_time, l.color);
        l.gain = 1.0;
        l.range = li && li->range ? li->range(it, pt->frame_time) : 0.0;
        l.flags = li && li->flags ? static_cast<int32_t>(li->flags(it)) : 0;
        l.type = li && li->type ? li->type(it) : HOST_LIGHT_POINT;
        // -1 marks the falloff as not yet classified; probe_light_falloff replaces it with 0 to 3.
        l.falloff = -1;
      }
      inst->lights = lights;
      inst->light_count = k;
    }
  }

  std::free(inst->extra_lights);
  inst->extra_lights = collect_extra_light_blocks(&inst->extra_light_count);
  if (!inst->extra_lights) return;
  // Both error limits must reach 0.001 before caching is set up. The tables are then rebuilt
  // empty, so samples stored under the previous light list are not reused.
  if (inst->extra_light_position_error >= 0.001 && inst->extra_light_bearing_error >= 0.001) {
    for (int i = 0; i < 2; ++i) {
      sample_cache_table_free(inst->extra_light_cache[i]);
      inst->extra_light_cache[i] = sample_cache_table_create<ColourPairCacheEntry>();
    }
  }
}

// Needs the colours, positions and axes filled in by gather_frame_lights. It compares the light's
// own colour sum with the sums at 1e-6 and 2e-6 in front of it: no change gives 0, a steady drop
// gives 1. Doubling the distance halves an inverse-distance light, and 3 * 0.5 is at least 1,
// giving 2; an inverse-square light keeps a quarter, and 0.75 falls short, giving 3.
void probe_light_falloff(ShaderInstance *inst, ShadePoint *, LWShaderAccess *sa) {
  for (int i = 0; i < inst->light_count; ++i) {
    SceneLightRecord &l = inst->lights[i];
    if (!sa->illuminate) {
      l.falloff = 0;
      continue;
    }
    const double s0 = colour_sum(l.color);
    double fwd[3];
    vec_copy(fwd, l.forward);
    if (vec_length(fwd) == 0.0) vec_set(fwd, 0.0, 0.0, 1.0);
    vec_normalize(fwd);
    // The colours start at 0, so a light that returns nothing at both points has equal sums and is
    // classed as 0.
    double p1[3], p2[3], dir[3], c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      p1[k] = l.position[k] + fwd[k] * 1e-6;
      p2[k] = p1[k] + fwd[k] * 1e-6;
    }
    sa->illuminate(l.item, p1, dir, c1);
    sa->illuminate(l.item, p2, dir, c2);
    const double s1 = colour_sum(c1), s2 = colour_sum(c2);
    if (s0 == s1 || s1 == s2)
      l.falloff = 0;
    else if (s0 > s1 && s1 > s2)
      l.falloff = 1;
    else if (s1 > s0 && 3.0 * s2 >= s1)
      l.falloff = 2;
    else
      l.falloff = 3;
  }
}
