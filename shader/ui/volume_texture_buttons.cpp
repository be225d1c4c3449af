/*
 * Maps a pressed button to its texture slot and opens that slot's editor on the instance kept as
 * the panel's user data.
 */
#include "shader/ui/volume_texture_buttons.h"

#include "services/host_services.h"
#include "shader/core/shader_instance.h"
#include "shader/textures/volume_textures.h"

void volume_textures_button(HostXPanelID panel, unsigned int cid) noexcept {
  const ShaderPanelServices &s = shader_panel_services;
  int slot = -1;
  for (int i = 0; i < kVolumeTextureSlots; ++i)
    if (kVolumeSlotInfo[i].button_id == cid) slot = i;
  if (slot < 0 || !s.xpanel || !s.xpanel->getUserData) return;
  auto *inst = static_cast<ShaderInstance *>(s.xpanel->getUserData(panel));
  // shader_panel_forget clears the user data, so null leaves nothing to edit.
  if (!inst) return;
  volume_textures_edit(inst, slot);
}
