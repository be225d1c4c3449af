// "LWVParmFuncs 2" as a service record over VParm objects (a handle is the
// object itself). Null handles are answered with 0 / null and ignored by
// the operations that change things.
//
// setup returns 1 (0 for a null handle); setVal returns the number of
// components set; setKey returns 1 when the key was added (0 for a
// component the parameter does not have or a time that is not finite).
// editEnvelope and editTexture open nothing: this host has no windows.
#pragma once

#include "host/vparm_funcs.h"

namespace refhost {

const HostVParmFuncs *vparm_funcs();

}  // namespace refhost
