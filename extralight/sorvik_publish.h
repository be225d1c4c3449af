// Block publishing of "ZEL_Sorvik": once per frame the object rebuilds its
// ExtraLightBlock "ZELEL%08x" in "Global Render Memory" (the object light of
// its box, one element per mesh vertex, one per particle); render
// initialisation, clean-up and destruction disable the block and free its
// element arrays. The element arrays belong to the object, the chunk to the
// host's pool.
#pragma once

#include "extralight/extra_light_object.h"
#include "host/host_types.h"

// The object's box in object coordinates from the base positions of its
// mesh points (-0.5 to 0.5 on each axis for anything without points) and
// its world position at time 0.
void sorvik_bounding_box(HostItemID item, double box[6], double base_position[3]) noexcept;

// The per-frame preparation at time `time`; never fails.
void sorvik_publish(ExtraLightObject *inst, HostTime time) noexcept;

// Finds the object's block and disables it: enabled 0, both element arrays
// freed, their pointers null (the counts stay as they were).
void sorvik_disable_block(const ExtraLightObject *inst) noexcept;
