// The ray hand-off table: one slot per render thread and at least eight,
// shared by all shader instances of the process through the "Global
// Memory" block "ZEL_VIREON_CONTACT" (eight slots) or
// "ZEL_VIREON_CONTACT_<slots>" (a host with more render threads), or a
// private table when that service is missing. Hosts with more than eight
// render threads get a slot for each: with eight, the registrations of
// the threads beyond them would find no free slot and their rays' nested
// answers would be lost.
// A caster registers a ray of its own in a slot just before a host ray call,
// so that the nested evaluate of the hit point can find the caster's
// context. The fields are pointer-sized on 64-bit builds; the block is only
// shared by name between copies of this shader, so every user agrees.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/host_types.h"

constexpr int kHandoffSlots = 8;       // the table's smallest size
constexpr int kHandoffMaxSlots = 256;  // and its largest
#define HANDOFF_BLOCK_NAME "ZEL_VIREON_CONTACT"

// The fields of a slot, for measuring them on every platform.
struct HandoffSlotFields {
  void *context;
  int32_t tag;
  int32_t query;
  double origin[3];
  double direction[3];
  HostItemID object;
  int32_t loose;
};

struct HandoffSlot {
  void *context;        // the caster's RayContext; null = free
  int32_t tag;          // registration tag; 0 when free
  int32_t query;        // 0: an undirected match is a shadow ray
  double origin[3];
  double direction[3];  // (0, 0, 0) = any direction from the origin
  HostItemID object;    // the caster's objID
  int32_t loose;        // the caster's vertex-less flag
  // Each render thread writes only its own slot: keep slots on separate
  // cache lines (at least 64 bytes between the fields of two slots, for
  // any 16-byte aligned table) so that threads do not slow each other.
  char spacing[160 - sizeof(HandoffSlotFields)];
};
static_assert(sizeof(HandoffSlot) == 160, "slots are spaced for cache lines");

// The table of eight slots; a larger table is the same with more slots
// after these (slot_count of them in all).
struct HandoffTable {
  HandoffSlot slots[kHandoffSlots];
};

// The module-wide table and its counters, set up by render preparation.
struct HandoffShared {
  HandoffTable *table;
  int32_t is_private;   // allocated by the module, freed at cleanup
  int32_t counters[2];  // [0] numbers the registrations
  int32_t slot_count;   // slots in the table; 0 stands for kHandoffSlots
};

extern HandoffShared handoff_shared;

// Slots in the shared table (kHandoffSlots when not set). These three are
// inline: every registration, lookup and clearing of a ray uses them.
inline int handoff_table_slots(const HandoffShared &shared) {
  return shared.slot_count > 0 ? shared.slot_count : kHandoffSlots;
}
// Slot i of the shared table, for i below handoff_table_slots. A table is
// one block of slots, the first eight of them the HandoffTable record.
inline HandoffSlot *handoff_table_slot(HandoffShared &shared, int i) {
  return reinterpret_cast<HandoffSlot *>(shared.table) + i;
}
// The table size for a host with that many render threads: at least
// kHandoffSlots, at most kHandoffMaxSlots.
int handoff_table_size_for(int threads);
// Bits of a tag that name its slot: 3 for eight slots, enough for the
// table's size beyond that.
inline int handoff_tag_slot_bits(int slots) {
  int bits = 3;
  while ((1 << bits) < slots) ++bits;
  return bits;
}
// Bytes of a table of that many slots.
size_t handoff_table_bytes(int slots);
