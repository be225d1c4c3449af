// The servers of the module in the host's order. A server is listed once
// its operations exist.
#include "module/server_table.h"

const HostServerRecord zel_server_table[] = {
    {nullptr, nullptr, nullptr, nullptr},
};
