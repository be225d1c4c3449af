/*
 * Turns a scene's texture description into live gradient layers on one panel control. The
 * control's name is resolved to a target, and the edit then runs inside panel_edit_target, which
 * supplies the control to work on. A button yields its texture by being pressed, an enveloped
 * control through its vparm's texture state; from there both share one path that clears the layers
 * and adds one per gradient. Errors go through the caller's report with the place in the scene
 * that caused them.
 */
#include "refhost/plugins/plugin_textures.h"

#include <stdexcept>

#include "refhost/anim/vparm_service.h"
#include "refhost/panel/panel.h"
#include "refhost/plugins/panel_choices.h"
#include "refhost/texture/texture.h"
#include "refhost/texture/texture_editor.h"
#include "refhost/texture/texture_layer_tags.h"

namespace refhost {
namespace {

// Compares names exactly and gives the first match's position, which is the number stored as the
// layer's gradient input; -1 means no match.
int input_index(const TextureContext &context, const std::string &name) {
  for (int i = 0; i < context.input_count(); ++i)
    if (name == context.input(i)->name) return i;
  return -1;
}

std::string input_names(const TextureContext &context) {
  std::string names;
  for (int i = 0; i < context.input_count(); ++i)
    names += std::string(names.empty() ? "" : ", ") + "\"" + context.input(i)->name + "\"";
  return names;
}

}  // namespace

std::string apply_plugin_texture(Panel &panel, const Scene &scene, const PluginTexture &texture,
                                 const PluginTextureFail &report) {
  // The caller's report throws; nothing below runs after an error.
  const auto fail = [&report](const std::string &place, const std::string &what) {
    report(place, what);
    // Reached only if report returns; it keeps the code below from going on with a null texture or
    // an input of -1.
    throw std::logic_error(what);
  };
  SettingTarget target;
  try {
    target = panel_setting_target(panel, texture.control);
  } catch (const std::runtime_error &e) {
    fail(texture.place + "/control", e.what());
  }
  const std::string lasting = panel_setting_lasting_name(panel, texture.control, target);
  // "Layer-2/Specular gain": the layer is chosen for this texture alone.
  panel_edit_target(panel, target, [&](const Control &chosen) {
    const Control *control = &chosen;
    Texture *t = nullptr;
    if (control->kind == ControlKind::Button) {
      // A button that opens a texture editor: the texture it opens.
      // (Every texture an editor is given adds its title to the list.)
      const size_t shown = texture_editor_titles().size();
      // The title count is taken before the press because the last texture alone could be left
      // from an earlier one: three titles before and three after mean that this button opened
      // nothing.
      panel.press(*control);
      const HostTextureID opened = texture_editor_last_texture();
      if (!opened || texture_editor_titles().size() == shown)
        fail(texture.place + "/control", "\"" + texture.control + "\" opens no texture editor");
      t = texture_from_id(opened);
    } else {
      const HostVParmFuncs *vp = vparm_funcs();
      HostVParmID parm =
          control_kind_is_envelope(control->kind) ? panel.get_vparm(*control) : nullptr;
      // Kinds without an envelope get a null parm without asking the panel, so this one test
      // covers them and an enveloped control that returns none.
      if (!parm)
        fail(texture.place + "/control",
             "\"" + texture.control + "\" is neither an enveloped control nor a texture button");
      // The OR keeps the other state bits. The flag is set before the texture is fetched and read
      // back afterwards, since a control may not accept it.
      vp->setState(parm, vp->getState(parm) | HOST_VPSF_TEXTURE);
      t = texture_from_id(vp->getTex(parm));
      if (!t || !(vp->getState(parm) & HOST_VPSF_TEXTURE))
        fail(texture.place + "/control", "\"" + texture.control + "\" takes no texture");
    }
    // Tested before the layers are cleared, so a texture without inputs keeps what it had.
    if (!t->context() || t->context()->input_count() == 0)
      fail(texture.place + "/control", "\"" + texture.control + "\" offers no gradient inputs");
    const TextureContext &context = *t->context();
    t->clear_layers();
    for (const PluginGradient &g : texture.gradients) {
      const int input = input_index(context, g.input);
      if (input < 0)
        fail(g.place + "/input", "\"" + texture.control + "\" has no gradient input \"" + g.input +
                                     "\"; its inputs: " + input_names(context));
      // Stays null when the gradient names no item, and that null is still passed to the layer.
      HostItemID item = nullptr;
      if (!g.item.empty()) {
        const Item *found = scene_find_item(scene, g.item);
        if (!found) fail(g.place + "/item", "the scene has no item named \"" + g.item + "\"");
        item = item_handle(found->id);
      }
      // Added only once the input and item are resolved, so a bad name does not leave a half-set
      // layer behind.
      TextureLayer *layer = t->add_layer(HOST_TLT_GRAD);
      std::vector<RefhostGradKey> keys;
      for (const PluginGradientKey &k : g.keys)
        keys.push_back({k.position, {k.value[0], k.value[1], k.value[2]}});
      // Points into the keys vector, which must therefore be complete by now and outlive the call
      // that passes the list.
      const RefhostGradKeys list{static_cast<int>(keys.size()), keys.data()};
      const char *map = g.weight_map.c_str();
      // Each parameter is passed by address: the weight map, for instance, as the address of a
      // char pointer, not as the text itself.
      texture_layer_set_param(*layer, REFHOST_TXTAG_GRAD_INPUT, &input);
      texture_layer_set_param(*layer, REFHOST_TXTAG_GRAD_KEYS, &list);
      texture_layer_set_param(*layer, REFHOST_TXTAG_GRAD_ITEM, &item);
      texture_layer_set_param(*layer, REFHOST_TXTAG_GRAD_ITEM_NAME, &map);
      texture_layer_set_param(*layer, REFHOST_TXTAG_OPACITY, &g.opacity);
    }
  });
  return lasting;
}

}  // namespace refhost
