// The activate functions of the pixel filters: "ZEL_NoiseReduction"
// (PixelFilterHandler and PixelFilterInterface) and "ZEL_BufferRecover"
// (PixelFilterHandler only).
#pragma once

#include "host/global_lookup.h"

int nr_handler_activate(int version, HostGlobalFunc global, void *local, void *serverData) noexcept;
int nr_interface_activate(int version, HostGlobalFunc global, void *local, void *serverData) noexcept;
int br_handler_activate(int version, HostGlobalFunc global, void *local, void *serverData) noexcept;
