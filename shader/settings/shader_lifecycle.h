// Instance operations of the "ZEL_Vireon" shader handler: create, destroy,
// copy, the description line and the flags.
//
// An instance owns its settings, its UV-map name strings, its light lists
// and sample caches, one enveloped parameter per EnvParam, its channel
// groups (left to the host at destroy), six texture contexts and up to four
// volumetric textures with their editors. Destroy and copy consult the
// module-wide panel instance and panel (shader_panel.h).
#pragma once

#include "host/host_types.h"
#include "shader/core/shader_instance.h"

#define SHADER_ERROR_NO_INSTANCE "Couldn't allocate memory for instance."

// Flags: evaluate changes colour, luminosity, diffuse, specular, mirror,
// transparency, refraction index, roughness and translucency, and traces
// rays (bits 1-10); it leaves the normal alone (bit 0).
constexpr unsigned int kShaderFlags = 0x7FE;

void *shader_create(void *priv, void *context, HostError *error) noexcept;
void shader_destroy(void *instance) noexcept;
HostError shader_copy(void *to, void *from) noexcept;
const char *shader_describe(void *instance) noexcept;
unsigned int shader_flags(void *instance) noexcept;

// Sets every plain setting to its default (the enveloped ones are set from
// the parameter table).
void shader_set_plain_defaults(ShaderInstance *inst) noexcept;
