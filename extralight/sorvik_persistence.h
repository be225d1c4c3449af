// Scene load and save of "ZEL_Sorvik": the plain settings as 32-bit
// integers and one float (the vertex density), the vertex-map name, then
// the ten parameter blocks written by the host's parameter service. Save
// always writes the version-101 layout; load also reads version 100, which
// lacks the two "SSS" switches.
#pragma once

#include "host/host_types.h"
#include "host/io_state.h"

// Stored data that cannot be what a writer wrote (cut short, a negative or
// oversized name length).
#define SORVIK_ERROR_DAMAGED "Damaged scene data."

HostError sorvik_load(void *instance, const HostLoadState *state);
HostError sorvik_save(void *instance, const HostSaveState *state);
