// The module-wide hand-off table pointer and counters. Render preparation
// finds or allocates the table; the ray hand-off operations use it.
#include "shader/core/handoff_table.h"

HandoffShared handoff_shared;

int handoff_table_size_for(int threads) {
  if (threads < kHandoffSlots) return kHandoffSlots;
  return threads > kHandoffMaxSlots ? kHandoffMaxSlots : threads;
}

size_t handoff_table_bytes(int slots) {
  return sizeof(HandoffSlot) * static_cast<size_t>(slots < kHandoffSlots ? kHandoffSlots : slots);
}
