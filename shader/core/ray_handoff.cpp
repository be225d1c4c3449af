// A caster registers immediately before a blocking host call and clears
// immediately after it; a directed registration is freed by the nested
// evaluate that matches it before that evaluate registers rays of its own,
// so one live registration per render thread is enough.
//
// The host shades a ray's hits on the thread that traced it, so a nested
// evaluate only ever needs its own thread's registrations. A slot is
// claimed atomically and from then on written only by the thread that
// holds it, which therefore reads and frees it without a lock; a thread
// keeps the set of slots it holds in thread-local storage. This replaces a
// table-wide mutex that every sample on every thread had to take.
#include "shader/core/ray_handoff.h"

#include <atomic>
#include <cstring>

#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_context.h"
#include "shader/core/vector_helpers.h"

namespace {

constexpr int kRegisterAttempts = 10000;

RayContext *slot_context(const HandoffSlot &slot) {
  return static_cast<RayContext *>(
      std::atomic_ref<void *>(const_cast<void *&>(slot.context)).load(std::memory_order_acquire));
}

// The slots the calling thread holds registrations in (a bit per slot),
// and the slot it looks at first.
thread_local uint64_t own_slots[kHandoffMaxSlots / 64] = {};
thread_local int own_count = 0;
thread_local int start_slot = -1;
thread_local uint32_t registrations = 0;
std::atomic<int> next_start{0};

// Other threads read a slot's context when they look for a free one, so
// it is always written atomically.
void set_context(HandoffSlot &slot, void *context) {
  std::atomic_ref<void *>(slot.context).store(context, std::memory_order_release);
}

// Frees a slot this thread holds: the tag first, then the context, whose
// release hands the slot to the next claimant. Origin and direction are
// left as they are: only the holder of a slot reads them, and a claimant
// writes them before it publishes anything.
void release_slot(HandoffSlot &slot, int index) {
  slot.tag = 0;
  set_context(slot, nullptr);
  own_slots[index >> 6] &= ~(uint64_t{1} << (index & 63));
  --own_count;
}

bool owns(int index) { return (own_slots[index >> 6] >> (index & 63)) & 1u; }

bool is_zero(const double v[3]) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

}  // namespace

int handoff_slot_count() {
  const HostSceneInfo *si = shader_handler_services.scene_info;
  const int n = si ? si->numThreads : 1;
  if (n < 1) return 1;
  const int slots = handoff_table_slots(handoff_shared);
  return n > slots ? slots : n;
}

int32_t handoff_register(RayContext *context, ShaderInstance *instance,
                         int32_t vertexless, const double origin[3],
                         const double *direction, int32_t query,
                         const LWShaderAccess *record) {
  HandoffShared &s = handoff_shared;
  if (!s.table || !context) return 0;
  const int n = handoff_slot_count();
  // Each thread starts looking at a slot of its own, so that threads do
  // not all contend for the first free slot.
  if (start_slot < 0) start_slot = next_start.fetch_add(1, std::memory_order_relaxed) % kHandoffMaxSlots;
  const int bits = handoff_tag_slot_bits(handoff_table_slots(s));
  for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
    for (int k = 0; k < n; ++k) {
      const int i = (start_slot + k) % n;
      HandoffSlot &slot = *handoff_table_slot(s, i);
      // Claim a free slot; once claimed, only this thread writes it.
      std::atomic_ref<void *> owner(slot.context);
      void *expected = nullptr;
      if (owner.load(std::memory_order_relaxed) ||
          !owner.compare_exchange_strong(expected, context, std::memory_order_acq_rel))
        continue;
      // Tags count registrations in bits 3 to 30 (wrapping silently) and
      // keep the high bit set, so a tag is never 0 and bits 0 to 2 name
      // the slot; a table of more than eight slots names them with as
      // many low bits as it needs, the count above them.
      // Each thread numbers its own registrations: tags only need to differ
      // between consecutive registrations of a slot by the thread holding
      // it, and a shared counter would make every registration contend.
      const uint32_t c = ++registrations;
      const uint32_t count_mask = (1u << (31 - bits)) - 1u;
      slot.tag = static_cast<int32_t>((static_cast<uint32_t>(i) | ((c & count_mask) << bits)) | 0x80000000u);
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
      own_slots[i >> 6] |= uint64_t{1} << (i & 63);
      ++own_count;
      return slot.tag;
    }
  }
  return 0;
}

void handoff_clear(int32_t tag) {
  HandoffShared &s = handoff_shared;
  if (tag == 0 || !s.table) return;
  const int slots = handoff_table_slots(s);
  const int i = tag & ((1 << handoff_tag_slot_bits(slots)) - 1);
  // A slot this thread no longer holds was freed by a nested lookup and may
  // belong to another registration now: a stale tag clears nothing.
  if (i >= slots || !owns(i)) return;
  HandoffSlot &slot = *handoff_table_slot(s, i);
  if (slot.tag != tag) return;
  release_slot(slot, i);
}

RayContext *handoff_find(LWShaderAccess *record, const double view[3]) {
  HandoffShared &s = handoff_shared;
  if (!s.table || !record) return nullptr;
  // Only this thread's registrations can have cast the ray that reached
  // this point: the host shades a ray's hits on the thread that traced it.
  // A thread alone writes the slots it holds, so it reads them without the
  // lock; lock 0 guards the choice of a free slot and the clearing.
  if (own_count == 0) return nullptr;
  const int n = handoff_slot_count();
  const double src2 = vec_dot(record->raySource, record->raySource);
  for (int i = 0; i < n; ++i) {
    if (!owns(i)) continue;
    HandoffSlot &slot = *handoff_table_slot(s, i);
    RayContext *context = slot_context(slot);
    if (!context) continue;
    // The ray source must lie within a relative distance of the origin.
    const double tol = slot.loose ? 0.1 : 1e-6;
    const double d[3] = {record->raySource[0] - slot.origin[0],
                         record->raySource[1] - slot.origin[1],
                         record->raySource[2] - slot.origin[2]};
    if (!(vec_dot(d, d) < tol * tol * src2)) continue;
    if (is_zero(slot.direction)) {
      if (ray_kind_is_query(context->kind)) {
        // A shadow query passing a transparent surface continues from it.
        vec_copy(slot.origin, record->wPos);
        if (!record->sourceID) {
          record->sourceID = slot.object;
          if (slot.query == 0) record->flags |= HOST_SHADE_SHADOW_RAY;
        }
      } else {
        release_slot(slot, i);
      }
      return context;
    }
    if (vec_dot(slot.direction, view) > 0.9999) {
      if (!record->sourceID) record->sourceID = slot.object;
      release_slot(slot, i);
      return context;
    }
  }
  return nullptr;
}
