// Viewport drawing of "ZEL_Sorvik": 544 points on an ellipsoid a little
// larger than the object's box, in the object's coordinate system.
#pragma once

#include "host/custom_obj_access.h"

void sorvik_draw(void *instance, const HostCustomObjAccess *access);
