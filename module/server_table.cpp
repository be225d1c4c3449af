// The servers of the module in the host's order. A server is listed once
// its operations exist.
#include "module/server_table.h"

#include "module/shader_servers.h"

const HostServerRecord zel_server_table[] = {
    {HOST_CLASS_SHADER_HANDLER, "ZEL_Vireon", shader_handler_activate, nullptr},
    {HOST_CLASS_SHADER_INTERFACE, "ZEL_Vireon", shader_interface_activate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
