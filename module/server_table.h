// The module's server table: one record per server, ended by a zero record.
#pragma once

#include "host/module_descriptor.h"

extern const HostServerRecord zel_server_table[];
