// The activate functions of the "ZEL_Sorvik" custom object: the
// CustomObjHandler (instance, item and render functions, viewport drawing,
// flags) and the CustomObjInterface (its panel).
#pragma once

#include "host/global_lookup.h"

int sorvik_handler_activate(int version, HostGlobalFunc global, void *local, void *serverData) noexcept;
int sorvik_interface_activate(int version, HostGlobalFunc global, void *local, void *serverData) noexcept;
