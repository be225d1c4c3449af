#include "shader/core/scratch_record.h"

#include <cstdlib>

#include "host/shader_access.h"

LWShaderAccess *scratch_record(const LWShaderAccess *sa) {
  LWShaderAccess *r = static_cast<LWShaderAccess *>(std::calloc(1, sizeof(LWShaderAccess)));
  if (!r) return nullptr;
  r->illuminate = sa->illuminate;
  r->rayTrace = sa->rayTrace;
  r->rayCast = sa->rayCast;
  r->rayShade = sa->rayShade;
  return r;
}
