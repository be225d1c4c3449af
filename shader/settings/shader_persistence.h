// Scene load and save of a shader instance.
#pragma once

#include "host/host_types.h"
#include "host/io_state.h"

#define SHADER_ERROR_VERSION "Version number error!!"

HostError shader_load(void *instance, const HostLoadState *state) noexcept;
HostError shader_save(void *instance, const HostSaveState *state) noexcept;
