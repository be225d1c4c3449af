// The reference host's core services in one call: the two memory pools,
// "MultiThreading Utilities", "Instance Update", "Color Picker",
// "ZEL_Mervo_Service", "LW Scene Info 2", and the present but unused
// "Directory Info" and "LWPanelServices".
#pragma once

namespace refhost {

// Registers them in ServiceRegistry::instance(); calling again re-registers
// the same records (state such as pool contents is kept).
void core_services_install();

}  // namespace refhost
