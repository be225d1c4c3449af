/*
 * Builds nested shading records on the thread's arena, so they must be released in reverse order
 * of creation.
 */
#include "shader/core/scratch_record.h"

#include "host/shader_access.h"
#include "shader/core/shade_arena.h"

LWShaderAccess *scratch_record(const LWShaderAccess *sa) {
  LWShaderAccess *r = static_cast<LWShaderAccess *>(shade_arena_push_zeroed(sizeof(LWShaderAccess)));
  if (!r) return nullptr;
  // Everything not copied here stays zero until the caller fills it.
  r->illuminate = sa->illuminate;
  r->rayTrace = sa->rayTrace;
  r->rayCast = sa->rayCast;
  r->rayShade = sa->rayShade;
  return r;
}

void scratch_record_release(LWShaderAccess *record) { shade_arena_pop(record); }
