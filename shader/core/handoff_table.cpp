// The module-wide hand-off table pointer and counters. Render preparation
// finds or allocates the table; the ray hand-off operations use it.
#include "shader/core/handoff_table.h"

HandoffShared handoff_shared;

int handoff_table_slots(const HandoffShared &shared) {
  return shared.slot_count > 0 ? shared.slot_count : kHandoffSlots;
}

HandoffSlot *handoff_table_slot(HandoffShared &shared, int i) {
  // A table is one block of slots, the first eight of them the
  // HandoffTable record.
  return reinterpret_cast<HandoffSlot *>(shared.table) + i;
}

int handoff_table_size_for(int threads) {
  if (threads < kHandoffSlots) return kHandoffSlots;
  return threads > kHandoffMaxSlots ? kHandoffMaxSlots : threads;
}

int handoff_tag_slot_bits(int slots) {
  int bits = 3;
  while ((1 << bits) < slots) ++bits;
  return bits;
}

size_t handoff_table_bytes(int slots) {
  return sizeof(HandoffSlot) * static_cast<size_t>(slots < kHandoffSlots ? kHandoffSlots : slots);
}
