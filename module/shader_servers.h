// The activate functions of the "ZEL_Vireon" ShaderHandler and
// ShaderInterface servers.
#pragma once

#include "host/global_lookup.h"

int shader_handler_activate(int version, HostGlobalFunc global, void *local,
                            void *serverData) noexcept;
int shader_interface_activate(int version, HostGlobalFunc global, void *local,
                              void *serverData) noexcept;
