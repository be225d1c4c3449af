// `zel-render --list-controls SERVER [--json]`: prints every control of the
// plug-in's panel (refhost/plugins/control_listing.h) to stdout.
#pragma once

#include <string>

namespace zel_render {

// Returns the exit code; a bad server name throws std::runtime_error.
int list_controls(const std::string &server, bool json, const std::string &module_path);

}  // namespace zel_render
