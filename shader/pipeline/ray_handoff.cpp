// Every access to the table is under lock 0. A caster registers
// immediately before a blocking host call and clears immediately after it;
// a directed registration is freed by the nested evaluate that matches it
// before that evaluate registers rays of its own, so one live registration
// per render thread is enough.
#include "shader/pipeline/ray_handoff.h"

#include <cstring>

#include "host/scene_info.h"
#include "host/shader_access.h"
#include "module/host_services.h"
#include "shader/pipeline/ray_context.h"
#include "shader/pipeline/shader_locks.h"
#include "shader/pipeline/vector_helpers.h"

namespace {

constexpr int kRegisterAttempts = 10000;


RayContext *slot_context(const HandoffSlot &slot) {
  return static_cast<RayContext *>(slot.context);
}

void slot_free(HandoffSlot &slot) {
  slot.context = nullptr;
  slot.tag = 0;
  vec_set(slot.origin, 0.0, 0.0, 0.0);
  vec_set(slot.direction, 0.0, 0.0, 0.0);
}

bool is_zero(const double v[3]) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

}  // namespace

int handoff_slot_count() {
  const HostSceneInfo *si = shader_handler_services.scene_info;
  const int n = si ? si->numThreads : 1;
  if (n < 1) return 1;
  return n > kHandoffSlots ? kHandoffSlots : n;
}

int32_t handoff_register(RayContext *context, ShaderInstance *instance,
                         int32_t vertexless, const double origin[3],
                         const double *direction, int32_t query,
                         const LWShaderAccess *record) {
  HandoffShared &s = handoff_shared;
  if (!s.table || !context) return 0;
  const int n = handoff_slot_count();
  for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
    shader_lock(kLockHandoff);
    for (int i = 0; i < n; ++i) {
      HandoffSlot &slot = s.table->slots[i];
      if (slot.context) continue;
      // Tags count registrations in bits 3 to 30 (wrapping silently) and
      // keep the high bit set, so a tag is never 0 and bits 0 to 2 name
      // the slot.
      const uint32_t c = static_cast<uint32_t>(s.counters[0]) + 1u;
      s.counters[0] = static_cast<int32_t>(c & 0x0FFFFFFFu);
      slot.context = context;
      slot.tag = static_cast<int32_t>((static_cast<uint32_t>(i) |
                                       ((c & 0x0FFFFFFFu) << 3)) |
                                      0x80000000u);
      slot.query = query;
      vec_copy(slot.origin, origin);
      if (direction)
        vec_copy(slot.direction, direction);
      else
        vec_set(slot.direction, 0.0, 0.0, 0.0);
      slot.object = record ? record->objID : nullptr;
      slot.loose = vertexless;
      vec_copy(context->origin, origin);
      context->instance = instance;
      context->componentFlags = 0;
      const int32_t tag = slot.tag;
      shader_unlock(kLockHandoff);
      return tag;
    }
    shader_unlock(kLockHandoff);
  }
  return 0;
}

void handoff_clear(int32_t tag) {
  HandoffShared &s = handoff_shared;
  if (tag == 0 || !s.table) return;
  shader_lock(kLockHandoff);
  HandoffSlot &slot = s.table->slots[tag & 7];
  if (slot.tag == tag) slot_free(slot);
  shader_unlock(kLockHandoff);
}

RayContext *handoff_find(LWShaderAccess *record, const double view[3]) {
  HandoffShared &s = handoff_shared;
  if (!s.table || !record) return nullptr;
  const int n = handoff_slot_count();
  const double src2 = vec_dot(record->raySource, record->raySource);
  RayContext *found = nullptr;
  shader_lock(kLockHandoff);
  for (int i = 0; i < n && !found; ++i) {
    HandoffSlot &slot = s.table->slots[i];
    if (!slot.context) continue;
    // The ray source must lie within a relative distance of the origin.
    const double tol = slot.loose ? 0.1 : 1e-6;
    const double d[3] = {record->raySource[0] - slot.origin[0],
                         record->raySource[1] - slot.origin[1],
                         record->raySource[2] - slot.origin[2]};
    if (!(vec_dot(d, d) < tol * tol * src2)) continue;
    RayContext *context = slot_context(slot);
    if (is_zero(slot.direction)) {
      if (context->kind < 1) {
        // A shadow query passing a transparent surface continues from it.
        vec_copy(slot.origin, record->wPos);
        if (!record->sourceID) {
          record->sourceID = slot.object;
          if (slot.query == 0) record->flags |= HOST_SHADE_SHADOW_RAY;
        }
      } else {
        slot_free(slot);
      }
      found = context;
    } else if (vec_dot(slot.direction, view) > 0.9999) {
      if (!record->sourceID) record->sourceID = slot.object;
      slot_free(slot);
      found = context;
    }
  }
  shader_unlock(kLockHandoff);
  return found;
}
