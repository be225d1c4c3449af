// Scratch shading records: a zeroed record of the host's layout that a
// stage fills for a nested evaluate of its own (a probe, a light sample, an
// undercoat look-up), carrying the caller's four ray functions.
#pragma once

struct LWShaderAccess;

// A zeroed shading record carrying the four ray functions of `sa`; null
// when memory runs out. Free with std::free.
LWShaderAccess *scratch_record(const LWShaderAccess *sa);
