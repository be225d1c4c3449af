// The frame's light lists: gathered once per frame and instance by the
// first sample of the frame (under lock 2).
#pragma once

#include <cstdint>

struct ExtraLightBlock;

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// A null-terminated array of the enabled "ZELEL" blocks of the render
// memory pool (the caller frees it), or null with count 0.
ExtraLightBlock **collect_extra_light_blocks(int32_t *count);

void gather_frame_lights(ShaderInstance *inst, const ShadePoint *pt);
void probe_light_falloff(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa);
