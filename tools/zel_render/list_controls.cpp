/*
 * Fetches one server's controls as a JSON listing and prints it to stdout, either dumped directly
 * or formatted as text.
 */
#include "tools/zel_render/list_controls.h"

#include <iostream>
#include <stdexcept>

#include "refhost/plugins/control_listing.h"

namespace zel_render {

int list_controls(const std::string &server, bool json, const std::string &module_path) {
  if (server.empty()) throw std::runtime_error("--json is only used with --list-controls SERVER");
  const auto listing = refhost::list_controls_json(module_path, server);
  // Invalid UTF-8 in a string is replaced instead of making dump throw.
  if (json)
    std::cout << listing.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  else
    std::cout << refhost::list_controls_text(listing);
  return 0;
}

}  // namespace zel_render
