// The module-wide hand-off table pointer and counters. Render preparation
// finds or allocates the table; the ray hand-off operations use it.
#include "shader/core/handoff_table.h"

HandoffShared handoff_shared;
