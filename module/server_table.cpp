// The servers of the module in the host's order. A server is listed once
// its operations exist.
#include "module/server_table.h"

#include "module/filter_servers.h"
#include "module/shader_servers.h"
#include "module/sorvik_servers.h"

// Each record pairs a class name and a server name with the activate function for that pair, so a
// handler and its interface are two records under one name, as the ZEL_Vireon entries show.
// ZEL_BufferRecover has a handler record alone. The array carries no length: the closing record
// with a null className marks the end, so new servers must be added before it.
const HostServerRecord zel_server_table[] = {
    {.className = HOST_CLASS_SHADER_HANDLER,
     .name = "ZEL_Vireon",
     .activate = shader_handler_activate,
     .tags = nullptr},
    {.className = HOST_CLASS_SHADER_INTERFACE,
     .name = "ZEL_Vireon",
     .activate = shader_interface_activate,
     .tags = nullptr},
    {.className = HOST_CLASS_PIXELFILTER_HANDLER,
     .name = "ZEL_NoiseReduction",
     .activate = nr_handler_activate,
     .tags = nullptr},
    {.className = HOST_CLASS_PIXELFILTER_INTERFACE,
     .name = "ZEL_NoiseReduction",
     .activate = nr_interface_activate,
     .tags = nullptr},
    {.className = HOST_CLASS_PIXELFILTER_HANDLER,
     .name = "ZEL_BufferRecover",
     .activate = br_handler_activate,
     .tags = nullptr},
    {.className = HOST_CLASS_CUSTOMOBJ_HANDLER,
     .name = "ZEL_Sorvik",
     .activate = sorvik_handler_activate,
     .tags = nullptr},
    {.className = HOST_CLASS_CUSTOMOBJ_INTERFACE,
     .name = "ZEL_Sorvik",
     .activate = sorvik_interface_activate,
     .tags = nullptr},
    {.className = nullptr, .name = nullptr, .activate = nullptr, .tags = nullptr},
};
