// Direct light at a shading point: the loop over the frame's host lights
// and the vertex and particle elements of extra-light objects, and the loop
// over the bounding boxes of extra-light objects ("object lights").
#pragma once

#include "shader/core/shade_call.h"

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

// Fills direct diffuse and direct specular (caustics included) and ends
// with direct diffuse x base colour x diffuse.
void light_loop(const ShadeCall &call);

// Fills the object-light accumulators.
void object_light_loop(const ShadeCall &call);
