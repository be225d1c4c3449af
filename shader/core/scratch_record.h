// Scratch shading records: a zeroed record of the host's layout that a
// stage fills for a nested evaluate of its own (a probe, a light sample, an
// undercoat look-up), carrying the caller's four ray functions.
#pragma once

struct LWShaderAccess;

// A zeroed shading record carrying the four ray functions of `sa`, pushed
// on the calling thread's shading arena; null when the arena is full.
LWShaderAccess *scratch_record(const LWShaderAccess *sa);

// Gives the record back (with anything pushed after it); null is ignored.
void scratch_record_release(LWShaderAccess *record);
