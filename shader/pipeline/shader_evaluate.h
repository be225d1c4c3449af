// The shader's evaluate: the whole shading of one sample.
#pragma once

struct LWShaderAccess;

// The host's per-sample entry. All results go into the shading record, the
// caster's context (for nested calls) and the per-pixel buffers.
void shader_evaluate(void *instance, LWShaderAccess *sa);
