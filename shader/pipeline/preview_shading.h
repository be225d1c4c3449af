// The host's material preview: recognising the preview object (a sphere or
// a cube at the origin) from the point.
#pragma once

struct LWShaderAccess;
struct ShadePoint;

// Sets pt->preview_mode (1 sphere, 2 cube) and pt->preview_size from gNorm
// and wPos. A normal exactly along a world axis is taken for a cube face.
void preview_recognise(ShadePoint *pt, const LWShaderAccess *sa);
