// Damaged scene records: cut short anywhere, or holding lengths, counts and
// identifiers no writer wrote. Load answers with an error text (or, where
// a missing part is allowed, the fallback value), never crashes and
// never reads or writes outside what it was given; run under
// AddressSanitizer these tests show the latter.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/text_state.h"
#include "refhost/texture/texture_service.h"
#include "shader/settings/shader_persistence.h"
#include "shader/settings/uv_map_name.h"
#include "shader/textures/volume_textures.h"
#include "tests/support/shader_scene_fixture.h"

namespace {

using refhost::SaveItem;
using refhost::SaveTree;

constexpr uint32_t kImageList = HOST_ID4('Z', 'V', 'I', 'L');

size_t non_block_items(const std::vector<SaveItem> &items) {
  size_t n = 0;
  for (const SaveItem &item : items) n += item.kind != SaveItem::Block;
  return n;
}

// Cuts at every byte of the head (the plain settings, the image list, the
// first parameter records) and of the tail (the last parameter records and
// the volumetric blocks); in between, where 122 records of the same shape
// follow one another, every `stride`-th byte. The fuzz target cuts
// anywhere for as long as it runs.
size_t cut_step(size_t n, size_t size, size_t stride) {
  constexpr size_t kEdge = 600;
  return n < kEdge || n + kEdge > size ? 1 : stride;
}

class ShaderDamage : public zeltest::ShaderSceneTest {
 protected:
  // A record whose layer 1 has the UV name "abc" (items 28 and 29), whose
  // "Edge reflection" texture has an image layer, and whose colour volume
  // has one as well.
  SaveTree damage_base() {
    ShaderInstance *inst = create();
    uv_map_name_assign(&inst->layer_direction_uv_name[0], &inst->layer_direction_uv_length[0], "abc");
    const HostVParmFuncs *vp = refhost::vparm_funcs();
    const HostTextureFuncs *tf = refhost::texture_funcs();
    vp->setState(inst->edge_reflection.handle, HOST_VPSF_TEXTURE);
    tf->setParam(tf->layerAdd(vp->getTex(inst->edge_reflection.handle), HOST_TLT_IMAGE),
                 HOST_TXTAG_IMAGE, &image_a_);
    inst->volume_color_texture = volume_textures_create(tf, inst, VOLUME_COLOR, "T");
    tf->setParam(tf->layerAdd(inst->volume_color_texture, HOST_TLT_IMAGE), HOST_TXTAG_IMAGE,
                 &image_b_);
    SaveTree tree = save(inst);
    destroy(inst);
    return tree;
  }
};

TEST_F(ShaderDamage, ARecordCutAfterAnyItemIsAnErrorUnlessOnlyBlocksAreMissing) {
  ShaderInstance *rich = rich_instance();
  const SaveTree full = save(rich);
  for (size_t k = 0; k < full.items.size(); ++k) {
    SaveTree cut;
    cut.items.assign(full.items.begin(), full.items.begin() + static_cast<std::ptrdiff_t>(k));
    ShaderInstance *inst = create();
    const HostError error = load(inst, cut);
    const std::vector<SaveItem> rest(full.items.begin() + static_cast<std::ptrdiff_t>(k), full.items.end());
    if (non_block_items(rest) > 0) {
      EXPECT_NE(error, nullptr) << "cut after " << k << " items";
    }
    destroy(inst);
  }
}

TEST_F(ShaderDamage, BinaryBytesCutAnywhereNeverCrashAndLoseNoItemSilently) {
  const SaveTree full = damage_base();
  const std::vector<uint8_t> bytes = refhost::encode_binary(full);
  const size_t all_items = non_block_items(full.items);
  ShaderInstance *inst = create();
  for (size_t n = 0; n < bytes.size(); n += cut_step(n, bytes.size(), 7)) {
    refhost::DecodedTree decoded = refhost::decode_binary(std::span(bytes.data(), n));
    ASSERT_FALSE(decoded.ok()) << n;
    const bool lost_item = non_block_items(decoded.tree.items) < all_items;
    refhost::LoadReader reader(std::move(decoded), HOST_IO_BINARY);
    const HostError error = inst_funcs_.load(inst, reader.state());
    if (lost_item) {
      EXPECT_NE(error, nullptr) << "cut at byte " << n;
    }
  }
}

// A cut in the text encoding may also shorten a number into another one,
// so only the absence of crashes is asserted here.
TEST_F(ShaderDamage, TextCutAnywhereNeverCrashes) {
  const std::string text = refhost::encode_text(damage_base());
  ShaderInstance *inst = create();
  for (size_t n = 0; n < text.size(); n += cut_step(n, text.size(), 17)) {
    refhost::LoadReader reader(refhost::decode_text(std::string_view(text).substr(0, n)),
                               HOST_IO_TEXT);
    inst_funcs_.load(inst, reader.state());
  }
}

// Items of the top level, changed one at a time.
struct Damage {
  const char *what;
  std::function<void(SaveTree &)> apply;
  const char *error;          // expected text, or null for a load that succeeds
  const char *uv_name;        // layer 1's name after a successful load
};

SaveItem *block_item(SaveTree &tree, uint32_t id) {
  for (SaveItem &item : tree.items)
    if (item.kind == SaveItem::Block && item.id == id) return &item;
  return nullptr;
}

const Damage kDamages[] = {
    {"an empty record", [](SaveTree &t) { t.items.clear(); }, SHADER_ERROR_DAMAGED, nullptr},
    {"a string for the colour mode",
     [](SaveTree &t) { t.items[3] = SaveItem::make_str("1"); }, SHADER_ERROR_DAMAGED, nullptr},
    {"a negative UV name length", [](SaveTree &t) { t.items[28].i4 = -1; }, SHADER_ERROR_DAMAGED, nullptr},
    {"a UV name length above 4096 over a shorter string",
     [](SaveTree &t) { t.items[28].i4 = 4097; }, nullptr, "abc"},
    {"a UV name length above the longest name kept",
     [](SaveTree &t) { t.items[28].i4 = kUvMapNameMax + 1; }, SHADER_ERROR_DAMAGED, nullptr},
    {"the largest UV name length", [](SaveTree &t) { t.items[28].i4 = INT32_MAX; }, SHADER_ERROR_DAMAGED, nullptr},
    {"a UV name length without its string",
     [](SaveTree &t) { t.items.erase(t.items.begin() + 29); }, SHADER_ERROR_DAMAGED, nullptr},
    {"a UV string longer than 4096 under a shorter length",
     [](SaveTree &t) { t.items[29].text = std::string(5000, 'u'); }, SHADER_ERROR_DAMAGED, nullptr},
    {"a UV name length shorter than its string",
     [](SaveTree &t) { t.items[29].text = "abcdef"; }, nullptr, "abcdef"},
    {"a UV name length longer than its string",
     [](SaveTree &t) { t.items[28].i4 = 40; }, nullptr, "abc"},
    {"a UV string with a zero byte inside",
     [](SaveTree &t) { t.items[29].text = std::string("a\0c", 3); }, nullptr, "a"},
    {"an image count beyond the data",
     [](SaveTree &t) { block_item(t, kImageList)->items[0].i4 = 1000000; }, SHADER_ERROR_DAMAGED, "abc"},
    {"a negative image count",
     [](SaveTree &t) { block_item(t, kImageList)->items[0].i4 = -5; }, SHADER_ERROR_DAMAGED, "abc"},
    {"an empty image list block",
     [](SaveTree &t) { block_item(t, kImageList)->items.clear(); }, SHADER_ERROR_DAMAGED, "abc"},
    {"no image list block",
     [](SaveTree &t) {
       for (size_t k = 0; k < t.items.size(); ++k)
         if (t.items[k].id == kImageList) t.items.erase(t.items.begin() + static_cast<std::ptrdiff_t>(k));
     },
     nullptr, "abc"},
    {"an image identifier the list does not have",
     [](SaveTree &t) { block_item(t, HOST_ID4('Z', 'V', 0, 2))->items[2].i4 = 0x7EADBEEF; }, nullptr, "abc"},
    {"a texture image count beyond its block",
     [](SaveTree &t) { block_item(t, HOST_ID4('Z', 'V', 0, 2))->items[1].i4 = 70000; },
     SHADER_ERROR_DAMAGED, "abc"},
    {"a negative texture image count",
     [](SaveTree &t) { block_item(t, HOST_ID4('Z', 'V', 0, 2))->items[1].i4 = INT32_MIN; },
     SHADER_ERROR_DAMAGED, "abc"},
    {"a parameter block without its flag",
     [](SaveTree &t) { block_item(t, HOST_ID4('Z', 'V', 0x01, 0x2C))->items.clear(); },
     SHADER_ERROR_DAMAGED, "abc"},
    {"a missing parameter block",
     [](SaveTree &t) {
       for (size_t k = 0; k < t.items.size(); ++k)
         if (t.items[k].id == HOST_ID4('Z', 'V', 0x01, 0x2C))
           t.items.erase(t.items.begin() + static_cast<std::ptrdiff_t>(k));
     },
     nullptr, "abc"},
    {"a volumetric image count beyond its block",
     [](SaveTree &t) { block_item(t, HOST_ID4('Z', 'V', 'V', 'C'))->items[0].i4 = 9; },
     SHADER_ERROR_DAMAGED, "abc"},
    {"a missing volumetric block",
     [](SaveTree &t) {
       for (size_t k = 0; k < t.items.size(); ++k)
         if (t.items[k].id == HOST_ID4('Z', 'V', 'V', 'C'))
           t.items.erase(t.items.begin() + static_cast<std::ptrdiff_t>(k));
     },
     nullptr, "abc"},
};

TEST_F(ShaderDamage, BadLengthsCountsAndIdentifiersGiveAnErrorOrTheFallback) {
  const SaveTree base = damage_base();
  ASSERT_EQ(base.items[28].i4, 3);
  ASSERT_EQ(base.items[29].text, "abc");

  for (const Damage &d : kDamages) {
    SCOPED_TRACE(d.what);
    SaveTree tree = base;
    d.apply(tree);
    ShaderInstance *inst = create();
    const HostError error = load(inst, tree);
    if (d.error) {
      EXPECT_STREQ(error, d.error);
    } else {
      EXPECT_EQ(error, nullptr) << error;
    }
    if (d.uv_name) {
      ASSERT_NE(inst->layer_direction_uv_name[0], nullptr);
      EXPECT_STREQ(inst->layer_direction_uv_name[0], d.uv_name);
      EXPECT_EQ(inst->layer_direction_uv_length[0], static_cast<int32_t>(strlen(d.uv_name)));
    }
    destroy(inst);
  }
}

TEST_F(ShaderDamage, AnUnknownImageIdentifierLeavesTheLayersImageAsLoaded) {
  ShaderInstance *src = create();
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  const HostTextureFuncs *tf = refhost::texture_funcs();
  vp->setState(src->edge_reflection.handle, HOST_VPSF_TEXTURE);
  tf->setParam(tf->layerAdd(vp->getTex(src->edge_reflection.handle), HOST_TLT_IMAGE),
               HOST_TXTAG_IMAGE, &image_b_);
  SaveTree tree = save(src);
  block_item(tree, HOST_ID4('Z', 'V', 0, 2))->items[2].i4 = 0x7EADBEEF;
  ShaderInstance *inst = create();
  ASSERT_EQ(load(inst, tree), nullptr);
  using Layers = std::vector<std::pair<int, HostImageID>>;
  EXPECT_EQ(zeltest::layers(zeltest::param_texture(inst->edge_reflection.handle)),
            (Layers{{HOST_TLT_IMAGE, image_b_}}));
}

}  // namespace
