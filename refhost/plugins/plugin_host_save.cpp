// Whole-scene saving with each plug-in instance's data.
#include "refhost/plugins/plugin_host_save.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "refhost/io/base64_text.h"
#include "refhost/io/file_replace.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"
#include "refhost/scene/scene_file.h"

namespace refhost {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

namespace {

std::string who(const PluginInstance &pi) { return "\"" + pi.server + "\" on " + pi.owner; }

// Puts the instance's data into its scene entry in place of the values,
// and names each texture's control so that it reloads onto the layer it
// went to, whichever layer the data leaves in front.
void store(J &entry, const PluginInstance &pi, PluginDataEncoding encoding) {
  // The names go in before the early return below, so an entry whose plug-in has no save still
  // gets them. The loop stops at the shorter list: with two recorded names and three textures, the
  // third keeps the control that scene_to_json wrote.
  if (entry.contains("textures"))
    for (size_t i = 0; i < pi.texture_controls.size() && i < entry["textures"].size(); ++i)
      entry["textures"][i]["control"] = pi.texture_controls[i];
  PluginData d = plugin_host_save_instance(pi, encoding);
  if (!d.present) return;
  // Both keys go because loading types any values into the panel after the data is restored, so
  // values left here would overwrite the saved state.
  entry.erase("data");
  entry.erase("values");
  entry["data"] = {{"encoding", encoding == PluginDataEncoding::Text ? "text" : "binary"},
                   {"state", d.state}};
}

}  // namespace

PluginData plugin_host_save_instance(const PluginInstance &pi, PluginDataEncoding encoding) {
  PluginData d;
  if (!pi.instance || !pi.inst.save) return d;
  const bool text = encoding == PluginDataEncoding::Text;
  SaveWriter writer(text ? HOST_IO_TEXT : HOST_IO_BINARY);
  // A non-null result is the handler's own error text and is reported first; the writer's checks
  // matter only once the handler claims success.
  if (HostError e = pi.inst.save(pi.instance, writer.state()))
    throw std::runtime_error(who(pi) + ": save failed: " + e);
  if (!writer.error().empty())
    throw std::runtime_error(who(pi) + ": save misused the state: " + writer.error());
  // Two blocks begun and one ended leave a depth of 1, which is refused before the tree is
  // encoded.
  if (writer.depth() != 0)
    throw std::runtime_error(who(pi) + ": save left " + std::to_string(writer.depth()) +
                             " block(s) open");
  d.present = true;
  d.encoding = encoding;
  // Binary output passes through base64 because the state becomes a JSON string, which cannot hold
  // arbitrary bytes.
  d.state = text ? encode_text(writer.tree()) : base64_text_encode(encode_binary(writer.tree()));
  return d;
}

J plugin_host_save_json(const PluginHost &host, const Scene &scene, const std::string &folder,
                        PluginDataEncoding encoding) {
  J root = scene_to_json(scene, folder);
  const auto &instances = host.instances();
  // One cursor runs through all three loops, so they must keep the host's order. With two custom
  // objects and surfaces of one and two shaders, the objects take instances 0 and 1, the shaders 2
  // to 4, and filters start at 5.
  size_t next = 0;
  // The next instance, which must be the plug-in the scene has here.
  auto take = [&](PluginKind kind, const std::string &server) -> const PluginInstance & {
    if (next >= instances.size() || instances[next]->kind != kind ||
        instances[next]->server != server)
      throw std::logic_error("plugin_host_save_json: the plug-in host was not made over the scene");
    return *instances[next++];
  };
  for (size_t i = 0; i < scene.custom_objects.size(); ++i)
    store(root["custom_objects"][i],
          take(PluginKind::CustomObject, scene.custom_objects[i].plugin.server), encoding);
  for (size_t k = 0; k < scene.surfaces.size(); ++k)
    for (size_t j = 0; j < scene.surfaces[k].shaders.size(); ++j)
      store(root["surfaces"][k]["shaders"][j],
            take(PluginKind::Shader, scene.surfaces[k].shaders[j].server), encoding);
  for (size_t i = 0; i < scene.filters.size(); ++i)
    store(root["filters"][i], take(PluginKind::PixelFilter, scene.filters[i].server), encoding);
  // take() catches a missing or mismatched instance; this catches instances left over once every
  // scene entry has one.
  if (next != instances.size())
    throw std::logic_error("plugin_host_save_json: the plug-in host was not made over the scene");
  return root;
}

void plugin_host_save_scene(const PluginHost &host, const Scene &scene, const std::string &path,
                            PluginDataEncoding encoding) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(path), ec);
  // With /work as the current folder, "out/../scenes/a.json" gives "/work/scenes".
  const std::string folder = abs.parent_path().lexically_normal().string();
  // The whole document is built before the target is touched, so a failing save leaves an existing
  // file as it was. Such errors arise outside the try and are not turned into SceneError.
  J root = plugin_host_save_json(host, scene, folder, encoding);
  const std::string text = root.dump(2) + "\n";
  try {
    file_replace_text(path, text);
  } catch (const std::runtime_error &e) {
    throw SceneError(e.what());
  }
}

}  // namespace refhost
