// Test fixture for the "ZEL_Vireon" shader linked statically: the reference
// host's services installed in the registry and the shader handler and
// interface activated through their activate calls, as a host would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/handler_records.h"
#include "host/scene_objects.h"
#include "host/surface_funcs.h"
#include "shader/core/shader_instance.h"

namespace zeltest {

// A "Scene Objects 3" stand-in whose UV maps a test chooses.
void vireon_set_uv_maps(const std::vector<std::string> &names);

class VireonHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Activates the handler again (after a service was switched off, say).
  int activate_handler();
  // Builds the panel for `inst` through the interface activate call.
  HostXPanelID open_panel(ShaderInstance *inst);

  ShaderInstance *create(HostSurfaceID surface = nullptr);
  // Destroys and forgets an instance made by create (others at teardown).
  void destroy(ShaderInstance *inst);

  LWInstanceFuncs inst_funcs_{};
  HostItemFuncs item_funcs_{};
  LWRenderFuncs rend_funcs_{};
  HostShaderHandler handler_{};

 private:
  std::vector<ShaderInstance *> created_;
};

}  // namespace zeltest
