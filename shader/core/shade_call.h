// The three records every stage and engine of one evaluate works on: the
// shader's instance, the point's working state and the host's shading
// record. They travel together, so they travel as one value.
#pragma once

struct LWShaderAccess;
struct ShadePoint;
struct ShaderInstance;

struct ShadeCall {
  ShaderInstance *inst;
  ShadePoint *pt;
  LWShaderAccess *sa;
};
