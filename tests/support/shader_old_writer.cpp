/*
 * Writes a record by walking kItems from top to bottom and calling each row whose version range
 * holds the requested version, so the row order is the item order of the result. The rows share
 * one Out, which forwards values and block marks to the save callbacks of a single SaveWriter; the
 * finished tree is taken from that writer after the last row. Parameters and volume textures are
 * built as temporary host objects, saved through the host's own services and destroyed again.
 */
#include "tests/support/shader_old_writer.h"

#include <cstdio>

#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/image/image_list_service.h"
#include "refhost/io/save_writer.h"
#include "refhost/texture/texture_service.h"

namespace zeltest {

namespace {

constexpr int kNever = 1000;  // an item no version retired

// Holds references to the writer and the record, so both must outlive it. The version travels
// along because many rows also change their layout with it, not just their presence.
struct Out {
  refhost::SaveWriter &writer;
  int version;
  const OldRecord &r;

  const HostSaveState *state() const { return writer.state(); }
  void i4(int32_t v) const { state()->writeI4(state()->writeData, &v, 1); }
  void fp(float v) const { state()->writeFP(state()->writeData, &v, 1); }
  void str(const std::string &s) const { state()->writeStr(state()->writeData, s.c_str()); }
  // Everything written up to the matching end() lands inside this block, so the two calls must
  // pair up on every path.
  void begin(uint32_t id, const char *token) const {
    const HostBlockIdent block{id, token};
    state()->beginBlock(state()->writeData, &block, 0);
  }
  void end() const { state()->endBlock(state()->writeData); }
  // A name is its length and then, only if it has any characters, the text: "uv one" gives 6 and
  // the string, an empty name just 0.
  void uv(const std::string &name) const {
    i4(static_cast<int32_t>(name.size()));
    if (!name.empty()) str(name);
  }
  void list(const OldTexture &t) const {
    i4(static_cast<int32_t>(t.list_ids.size()));
    for (int32_t id : t.list_ids) i4(id);
  }
};

// ------------------------------------------------------------- parameters

// The version that first wrote a parameter in its place of the index order.
int param_since(int index) {
  // Layer parameters are numbered 100 * layer + k, so 213 is layer 2, k 13, and dates from 124.
  // The tests on k come before the one on the layer: 108 dates from 113 although it belongs to
  // layer 1, whose k 0 to 7 date from 100.
  if (index >= 100 && index < 700) {
    const int layer = index / 100, k = index % 100;
    if (k >= 8 && k <= 11) return 113;
    if (k == 12) return 118;
    if (k == 13 || k == 14) return 124;
    return layer == 1 ? 100 : 113;
  }
  switch (index) {
    case 2017: return 105;
    case 2018: return 117;
    case 2019: return 120;
    case 2020: return 126;
    case 2021: return 128;
    default: return 100;
  }
}

// The order here is the order of the parameters in the record: 10 general ones, 15 for each of six
// layers and 22 from 2000 on, 122 in all.
std::vector<int> all_indices() {
  std::vector<int> out;
  for (int i = 0; i <= 9; ++i) out.push_back(i);
  for (int layer = 1; layer <= 6; ++layer)
    for (int k = 0; k <= 14; ++k) out.push_back(100 * layer + k);
  for (int i = 2000; i <= 2021; ++i) out.push_back(i);
  return out;
}

// Adds one image layer per entry, in the order given. setParam receives the address of the image
// ID, not the ID itself.
void fill_texture(HostTextureID texture, const OldTexture &t) {
  const HostTextureFuncs &tf = *refhost::texture_funcs();
  for (HostImageID image : t.layer_images) {
    HostTLayerID layer = tf.layerAdd(texture, HOST_TLT_IMAGE);
    tf.setParam(layer, HOST_TXTAG_IMAGE, &image);
  }
}

// Versions below 124 store no host major, so they never count as an old host, whatever host_major
// holds.
bool old_host(const Out &o) { return o.version >= 124 && o.r.host_major <= 6; }

// Saves one parameter through a temporary host parameter, with zeros if the record has no value
// for it. The texture block that may follow depends on version and host: 124 with host 7 has none,
// 124 with host 6 has the flag and the texture's data, 125 with host 7 the flag and the image
// list, and 125 with host 6 the flag, the list and then the data. An untextured parameter still
// gets its block, holding just a 0.
void emit_param(const Out &o, int index, bool in_place) {
  const HostVParmFuncs &vf = *refhost::vparm_funcs();
  const HostTextureFuncs &tf = *refhost::texture_funcs();
  const bool colour = old_record_is_colour(index);
  const auto found = o.r.textures.find(index);
  const OldTexture *texture = found == o.r.textures.end() ? nullptr : &found->second;
  HostVParmID parm = vf.create(colour ? HOST_VP_COLOR : HOST_VP_FLOAT,
                               colour ? HOST_VPF_COLOR : HOST_VPF_PERCENT);
  const auto value = o.r.values.find(index);
  const double zero[3] = {0, 0, 0};
  vf.setVal(parm, value == o.r.values.end() ? zero : value->second.data());
  if (texture) {
    vf.setState(parm, HOST_VPSF_TEXTURE);
    fill_texture(vf.getTex(parm), *texture);
    // Hosts up to 6 kept the texture out of the parameter's data.
    if (old_host(o)) vf.setState(parm, 0);
  }
  vf.save(parm, o.state());
  if (in_place && (old_host(o) || o.version >= 125)) {
    char token[16];
    std::snprintf(token, sizeof(token), "ZV_TEX%d", index);
    // The index fills the two low bytes of the id: 2017 is 0x07E1, so they are 0x07 and 0xE1.
    o.begin(HOST_ID4('Z', 'V', (index >> 8) & 255, index & 255), token);
    o.i4(texture ? 1 : 0);
    if (texture) {
      if (o.version >= 125) o.list(*texture);
      if (old_host(o)) {
        // The texture state was cleared for the parameter's own save; it is set again so that the
        // texture filled above is written inside this block instead.
        vf.setState(parm, HOST_VPSF_TEXTURE);
        tf.save(vf.getTex(parm), o.state());
      }
    }
    o.end();
  }
  vf.destroy(parm);
}

void emit_params(const Out &o) {
  for (int index : all_indices()) {
    if (param_since(index) <= o.version) emit_param(o, index, true);
    // Before 124 param_since keeps k 13 and 14 out of the layer range, and they follow index 2002
    // instead. Version 112 writes 113 and 114 here; version 113 writes twelve parameters, up to
    // 614.
    if (index == 2002 && o.version < 124) {
      // The direction deltas of the layers the version had, without blocks.
      const int layers = o.version >= 113 ? 6 : 1;
      for (int layer = 1; layer <= layers; ++layer) {
        emit_param(o, 100 * layer + 13, false);
        emit_param(o, 100 * layer + 14, false);
      }
    }
  }
}

// ------------------------------------------------------------- images, volumes

void emit_image_list(const Out &o) {
  o.begin(HOST_ID4('Z', 'V', 'I', 'L'), "ZV_ImageList");
  o.i4(static_cast<int32_t>(o.r.images.size()));
  // All identifiers come first and then all image records in the same order, so an identifier and
  // its record pair up by position.
  for (const OldImage &image : o.r.images) o.i4(image.stored_id);
  for (const OldImage &image : o.r.images) refhost::image_list_record()->save(image.image, o.state());
  o.end();
}

struct VolumeBlockName {
  int slot;
  uint32_t id;
  const char *token;
  int return_type;
};

const VolumeBlockName kVolumeBlocks[] = {
    {0, HOST_ID4('Z', 'V', 'V', 'C'), "ZV_VTextureC", HOST_TRT_COLOR},
    {1, HOST_ID4('Z', 'V', 'V', 'T'), "ZV_VTextureT", HOST_TRT_PERCENT},
    {2, HOST_ID4('Z', 'V', 'V', 'L'), "ZV_VTextureL", HOST_TRT_PERCENT},
    {3, HOST_ID4('Z', 'V', 'V', 'D'), "ZV_VTextureD", HOST_TRT_PERCENT},
};

void emit_volume_flags(const Out &o) {
  // The flags go by slot 0, 2, 1, 3, while emit_volume_blocks writes its blocks in plain slot
  // order. Both look at the same map, so a 1 in the second flag of a slot announces a block later
  // in the record.
  for (int slot : {0, 2, 1, 3}) {  // colour, luminous, opacity, diffuse
    o.i4(o.r.use_texture[slot]);
    o.i4(o.r.volumes.count(slot) ? 1 : 0);
  }
  o.i4(o.r.volume_quality);
  o.i4(o.r.self_shadow);
  o.i4(o.r.volumetric_shadow);
  o.i4(o.r.disable_auto_indirect);
}

void emit_volume_blocks(const Out &o) {
  const HostTextureFuncs &tf = *refhost::texture_funcs();
  for (const VolumeBlockName &vb : kVolumeBlocks) {
    const auto found = o.r.volumes.find(vb.slot);
    if (found == o.r.volumes.end()) continue;
    o.begin(vb.id, vb.token);
    if (o.version >= 125) o.list(found->second);
    // No parameter owns this texture, so it is made for the save alone and destroyed right after
    // it.
    HostTextureID texture = tf.create(vb.return_type, "Old volume", nullptr, nullptr);
    fill_texture(texture, found->second);
    tf.save(texture, o.state());
    tf.destroy(texture);
    o.end();
  }
}

// ------------------------------------------------------------- the item table

struct ItemRow {
  // The range is half open: a row of 100 to 126 is written by version 125 but not by 126.
  int since;  // first version that wrote the item
  int until;  // first version that no longer did
  void (*emit)(const Out &);
};

// The rows stand in record order, not in order of age: the item from 108 comes third, ahead of
// many from 100. Moving a row changes the layout of every version that writes it. The lambdas
// capture nothing, which lets them convert to plain function pointers.
const ItemRow kItems[] = {
    {100, kNever, [](const Out &o) { o.i4(o.version); }},
    {124, kNever, [](const Out &o) { o.i4(o.r.host_major); }},
    {108, kNever, [](const Out &o) { o.i4(o.r.reserved[0]); }},
    {100, kNever,
     [](const Out &o) {
       for (int32_t v : {o.r.color_mode, o.r.surface_side, o.r.color_bands, o.r.caustics_type,
                         o.r.caustics_quality})
         o.i4(v);
     }},
    {100, kNever,
     [](const Out &o) {
       // Before 113 there was a single layer, so this row gives 3 integers there and 18 from 113
       // on.
       const int layers = o.version >= 113 ? 6 : 1;
       for (int l = 0; l < layers; ++l) {
         o.i4(o.r.beam_count[l]);
         o.i4(o.r.specular_mode[l]);
         o.i4(o.r.angle_control[l]);
       }
     }},
    {100, kNever,
     [](const Out &o) {
       o.i4(o.r.spare_setting);
       o.i4(o.r.diffuse_mode);
     }},
    {100, kNever,
     [](const Out &o) {
       const int layers = o.version >= 113 ? 6 : 1;
       for (int l = 0; l < layers; ++l) o.uv(o.r.direction_uv[l]);
       o.uv(o.r.norm_uv);
     }},
    {100, kNever,
     [](const Out &o) {
       for (int32_t v : {o.r.inside_type, o.r.inside_quality, o.r.soft_reflection_type,
                         o.r.soft_reflection_quality, o.r.soft_refraction_type,
                         o.r.soft_refraction_quality, o.r.radiosity_type, o.r.radiosity_quality})
         o.i4(v);
     }},
    {126, kNever, [](const Out &o) { o.i4(o.r.collection_mode); }},
    {100, 126,
     [](const Out &o) {
       // This range ends where that of collection_mode begins, so a version writes either the two
       // switches or the one mode, never both.
       o.i4(o.r.collection_switches[0]);
       o.i4(o.r.collection_switches[1]);
     }},
    {100, kNever,
     [](const Out &o) {
       o.i4(o.r.caustics_sss);
       o.i4(o.r.radiosity_sss);
     }},
    {105, kNever, [](const Out &o) { o.i4(o.r.dispersion_shading); }},
    {107, kNever, [](const Out &o) { o.i4(o.r.preview_background); }},
    {108, kNever, [](const Out &o) { o.i4(o.r.interaction_mode); }},
    {109, kNever,
     [](const Out &o) {
       for (int k = 0; k < 6; ++k) o.fp(o.r.errors[k]);
     }},
    {122, kNever,
     [](const Out &o) {
       // These directly follow the six errors of the row above, so from 122 on the eight stand
       // together.
       o.fp(o.r.errors[6]);
       o.fp(o.r.errors[7]);
     }},
    {110, kNever, [](const Out &o) { o.i4(o.r.reserved[1]); }},
    {113, kNever, [](const Out &o) { o.i4(o.r.current_layer); }},
    {115, kNever, emit_volume_flags},
    {116, kNever,
     [](const Out &o) {
       o.i4(o.r.link_gloss[0]);
       o.i4(o.r.link_gloss[1]);
     }},
    {117, kNever, [](const Out &o) { o.i4(o.r.prohibit_open_surfaces); }},
    {118, kNever, [](const Out &o) { o.i4(o.r.specular_calculate); }},
    {119, kNever, [](const Out &o) { o.i4(o.r.shading_noise_reduction); }},
    {121, kNever,
     [](const Out &o) {
       for (int32_t v : o.r.receive) o.i4(v);
     }},
    {125, kNever, emit_image_list},
    {100, kNever, emit_params},
    {115, kNever, emit_volume_blocks},
};

}  // namespace

bool old_record_is_colour(int index) {
  return index == 6 || index == 2017 || (index >= 100 && index < 700 && index % 100 == 8);
}

// Neighbouring indices differ by 1/1024, so a value that lands in the wrong parameter shows. Index
// 6, a colour, gives 0.068359375, 0.318359375 and 0.443359375.
std::array<double, 3> old_record_value(int index) {
  // Exact in binary and unlike every value load gives a missing setting.
  const double base = 0.0625 + index / 1024.0;
  if (old_record_is_colour(index)) return {base, base + 0.25, base + 0.375};
  return {base, 0.0, 0.0};
}

// Fills in a value for every index, also those an older version leaves out; textures, volumes and
// images stay empty for the test to add.
OldRecord old_record_sample() {
  OldRecord r;
  for (int index : all_indices()) r.values[index] = old_record_value(index);
  return r;
}

refhost::SaveTree old_record_write(const OldRecord &record, int version) {
  refhost::SaveWriter writer;
  const Out out{writer, version, record};
  for (const ItemRow &row : kItems)
    if (row.since <= version && version < row.until) row.emit(out);
  return writer.take_tree();
}

}  // namespace zeltest
