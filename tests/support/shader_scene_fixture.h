// Test fixture for the shader's scene records: the Vireon host with the
// reference host's image list (three small images), and helpers that save
// an instance into a tree and load a tree through the load state, directly
// or through the binary or text encoding.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/host_types.h"
#include "refhost/io/save_tree.h"
#include "shader/core/shader_instance.h"
#include "tests/support/vireon_host.h"

namespace zeltest {

enum class SceneEncoding { Tree, Binary, Text };

const char *scene_encoding_name(SceneEncoding encoding);

class ShaderSceneTest : public VireonHost {
 protected:
  void SetUp() override;
  void TearDown() override;

  refhost::SaveTree save(ShaderInstance *inst);
  HostError load(ShaderInstance *inst, const refhost::SaveTree &tree,
                 SceneEncoding encoding = SceneEncoding::Tree);

  // An instance with every setting away from its default: all plain
  // settings, all 122 parameter values (a few with envelope keys), UV names
  // on every layer, image-layered textures on three parameters and all four
  // volumetric textures.
  ShaderInstance *rich_instance();

  HostImageID image_a_ = nullptr, image_b_ = nullptr, image_c_ = nullptr;
};

// A texture's layers as (type, image) pairs.
std::vector<std::pair<int, HostImageID>> layers(HostTextureID texture);
// A parameter's texture, or null unless one is attached and enabled.
HostTextureID param_texture(HostVParmID handle);

// The I4 values at the top of a block's items (up to the first non-I4).
std::vector<int32_t> block_ints(const refhost::SaveTree &tree, uint32_t id);
const refhost::SaveItem *find_block(const refhost::SaveTree &tree, uint32_t id);

}  // namespace zeltest
