/*
 * Tests the reference host's animated parameters, which combine a constant, keys per component and
 * an optional texture, through the host's function tables. The fixture installs the services,
 * creates a texture context whose events land in owner, and destroys the parameters that make()
 * hands out, checking at the end that nothing leaked. A value comes from the envelope when no
 * sample point is given, and from the texture when one is given and the texture is enabled. The
 * persistence tests save a parameter to an item tree, in some cases encode it, and load it into a
 * second parameter.
 */
#include "refhost/anim/vparm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/service_names.h"
#include "refhost/anim/anim_services.h"
#include "refhost/image/image_list_service.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture.h"
#include "refhost/texture/texture_layer_tags.h"
#include "refhost/texture/texture_service.h"
#include "tests/support/gradient_test_context.h"

namespace {

using zel_test::GradientTestOwner;

LWMicropol point_at(double x, double y, double z) {
  LWMicropol mp{};
  mp.oPos[0] = x;
  mp.oPos[1] = y;
  mp.oPos[2] = z;
  return mp;
}

class VParmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::anim_services_install();
    refhost::texture_services_install();
    refhost::image_services_install();
    auto &registry = refhost::ServiceRegistry::instance();
    // The registry is a singleton, so services that another test disabled must be switched on
    // before find.
    registry.enable_all();
    vp = static_cast<const HostVParmFuncs *>(registry.find(HOST_VPARMFUNCS));
    tf = static_cast<const HostTextureFuncs *>(registry.find(HOST_TEXTUREFUNCS));
    ASSERT_NE(vp, nullptr);
    ASSERT_NE(tf, nullptr);
    context = zel_test::gradient_test_context(tf, &owner);
    // Baselines rather than zero, so parameters or textures alive elsewhere in the process do not
    // fail the comparison in TearDown.
    live_before = refhost::vparm_live_count();
    textures_before = refhost::texture_live_count();
  }
  void TearDown() override {
    // Parameters go before the context because their textures were created in it, and the counts
    // are read only after both are gone.
    for (HostVParmID p : parms) vp->destroy(p);
    tf->contextDestroy(context);
    EXPECT_EQ(refhost::vparm_live_count(), live_before);
    EXPECT_EQ(refhost::texture_live_count(), textures_before) << "a parameter's texture leaked";
    EXPECT_EQ(owner.live_frames, 0);
  }

  // Creates and sets up a parameter whose texture events are reported to owner. It is also
  // recorded in parms, so a test must not destroy it itself or TearDown would destroy it a second
  // time.
  HostVParmID make(int env, int tex, const char *name = "Edge width") {
    HostVParmID p = vp->create(env, tex);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(vp->setup(p, name, nullptr, context, zel_test::gradient_test_texture_event, "ZEL_Vireon",
                        &owner),
              1);
    parms.push_back(p);
    return p;
  }

  double value_at(HostVParmID p, double t, int component = 0) {
    // The -1 values show up in a comparison if getVal leaves the requested component unwritten.
    // The null sample asks for the envelope, whatever the texture state.
    double v[3] = {-1, -1, -1};
    vp->getVal(p, t, nullptr, v);
    return v[component];
  }

  // Attaches the texture and gives it a checker layer of `value` / `colour`.
  HostTextureID textured(HostVParmID p, double value, const double colour[3]) {
    // Setting the state bit is what creates the texture, so getTex has to come after it.
    vp->setState(p, HOST_VPSF_TEXTURE);
    HostTextureID t = vp->getTex(p);
    HostTLayerID layer = tf->layerAdd(t, HOST_TLT_PROC);
    tf->setParam(layer, REFHOST_TXTAG_VALUE, &value);
    if (colour) tf->setParam(layer, REFHOST_TXTAG_COLOR, colour);
    return t;
  }

  const HostVParmFuncs *vp = nullptr;
  const HostTextureFuncs *tf = nullptr;
  GradientTestOwner owner;
  HostTxtrContextID context = nullptr;
  std::vector<HostVParmID> parms;
  int live_before = 0, textures_before = 0;
};

TEST_F(VParmTest, ConstantValueKeysAndComponents) {
  HostVParmID scalar = make(HOST_VP_PERCENT, HOST_VPF_NONE);
  // The sevens belong to no component of a scalar and must be ignored; setVal reports 1 component
  // stored.
  const double v[3] = {0.25, 7, 7};
  EXPECT_EQ(vp->setVal(scalar, v), 1);
  double out[3] = {-1, -1, -1};
  EXPECT_EQ(vp->getVal(scalar, 3.0, nullptr, out), 1.0);
  EXPECT_EQ(out[0], 0.25);
  EXPECT_EQ(out[1], -1.0) << "a scalar writes only its first component";
  EXPECT_EQ(vp->getState(scalar), 0u);

  EXPECT_EQ(vp->setKey(scalar, 0, 0.0, 1.0, 0), 1);
  EXPECT_EQ(vp->setKey(scalar, 0, 2.0, 3.0, 0), 1);
  EXPECT_EQ(vp->setKey(scalar, 1, 2.0, 3.0, 0), 0) << "a scalar has one component";
  EXPECT_EQ(vp->getState(scalar), HOST_VPSF_ENVEL);
  // Halfway from 1.0 at 0 s to 3.0 at 2 s. Outside the keys the nearest one holds.
  EXPECT_DOUBLE_EQ(value_at(scalar, 1.0), 2.0);
  EXPECT_DOUBLE_EQ(value_at(scalar, -1.0), 1.0);
  EXPECT_DOUBLE_EQ(value_at(scalar, 9.0), 3.0);
  vp->setVal(scalar, v);  // a constant again: the keys go
  EXPECT_EQ(vp->getState(scalar), 0u);
  EXPECT_EQ(value_at(scalar, 1.0), 0.25);

  HostVParmID colour = make(HOST_VP_COLOR, HOST_VPF_COLOR);
  const double rgb[3] = {0.1, 0.2, 0.3};
  EXPECT_EQ(vp->setVal(colour, rgb), 3);
  // The fourth argument is the value and the last the stepped flag. Interpolating would give 0.7
  // at 2 s, so 0.9 proves the hold.
  vp->setKey(colour, 2, 1.0, 0.9, 1);
  vp->setKey(colour, 2, 3.0, 0.5, 0);
  EXPECT_EQ(vp->getVal(colour, 2.0, nullptr, out), 3.0);
  EXPECT_EQ(out[0], 0.1);
  EXPECT_EQ(out[1], 0.2);
  EXPECT_EQ(out[2], 0.9) << "stepped key holds";
  // Called directly, since make() expects success: an unknown envelope type yields null.
  EXPECT_EQ(vp->create(0x77, HOST_VPF_NONE), nullptr);
}

TEST_F(VParmTest, TextureStateBitAttachesAnEmptyTextureOfTheRightType) {
  struct Case {
    // A return_type of -1 marks the pairing that allows no texture; setting the bit is then
    // ignored and the state stays 0.
    int env, tex, return_type;
  } cases[] = {
      {HOST_VP_COLOR, HOST_VPF_COLOR, HOST_TRT_COLOR},
      {HOST_VP_PERCENT, HOST_VPF_PERCENT, HOST_TRT_PERCENT},
      {HOST_VP_FLOAT, HOST_VPF_SCALAR, HOST_TRT_SCALAR},
      {HOST_VP_FLOAT, HOST_VPF_NONE, -1},
  };
  for (const auto &c : cases) {
    owner.texture_events.clear();
    HostVParmID p = make(c.env, c.tex, "Chan");
    vp->setState(p, HOST_VPSF_TEXTURE);
    HostTextureID t = vp->getTex(p);
    if (c.return_type < 0) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(vp->getState(p), 0u);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tf->returnType(t), c.return_type);
    EXPECT_EQ(tf->texContext(t), context);
    EXPECT_EQ(tf->firstLayer(t), nullptr);
    EXPECT_EQ(tf->userData(t), &owner);
    EXPECT_EQ(vp->getState(p), HOST_VPSF_TEXTURE);
    EXPECT_EQ(owner.texture_events, (std::vector<int>{REFHOST_VP_EVENT_TEXTURE_CREATED}));

    // Clearing the bit detaches but keeps the texture; setting it again
    // brings the same one back, without a new creation event.
    vp->setState(p, 0);
    EXPECT_EQ(vp->getState(p), 0u);
    EXPECT_EQ(vp->getTex(p), t);
    vp->setState(p, HOST_VPSF_TEXTURE);
    EXPECT_EQ(vp->getTex(p), t);
    EXPECT_EQ(owner.texture_events.size(), 1u);
  }
}

TEST_F(VParmTest, GetValAtASampleGivesTheTextureValueWhenEnabled) {
  // One point inside the checker layer's coverage and one outside it, at x = 1.5.
  const LWMicropol on = point_at(0.5, 0.5, 0.5), off = point_at(1.5, 0.5, 0.5);
  double out[3];

  HostVParmID pct = make(HOST_VP_PERCENT, HOST_VPF_PERCENT);
  // 0.9 differs from both the texture's 0.6 and the uncovered 0, so each result shows which source
  // supplied it.
  const double base[3] = {0.9, 0, 0};
  vp->setVal(pct, base);
  textured(pct, 0.6, nullptr);
  LWMicropol mp = on;
  vp->getVal(pct, 0.0, &mp, out);
  EXPECT_DOUBLE_EQ(out[0], 0.6);
  mp = off;
  vp->getVal(pct, 0.0, &mp, out);
  EXPECT_DOUBLE_EQ(out[0], 0.0) << "uncovered points give the base value 0";
  vp->getVal(pct, 0.0, nullptr, out);
  EXPECT_DOUBLE_EQ(out[0], 0.9) << "without a sample the envelope";
  vp->setState(pct, 0);
  mp = on;
  vp->getVal(pct, 0.0, &mp, out);
  EXPECT_DOUBLE_EQ(out[0], 0.9) << "a disabled texture is not evaluated";

  HostVParmID col = make(HOST_VP_COLOR, HOST_VPF_COLOR);
  const double green[3] = {0, 1, 0};
  textured(col, 1.0, green);
  mp = on;
  EXPECT_EQ(vp->getVal(col, 0.0, &mp, out), 3.0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(out[2], 0.0);
}

TEST_F(VParmTest, InitMPZeroesTheRecordWithUnitScaleAndTextureValue) {
  LWMicropol mp;
  // Filled with junk so that a field initMP forgets to set does not pass by being zero already.
  std::memset(&mp, 0x5A, sizeof mp);
  vp->initMP(&mp);
  EXPECT_EQ(mp.oScl[0], 1.0);
  EXPECT_EQ(mp.oScl[1], 1.0);
  EXPECT_EQ(mp.oScl[2], 1.0);
  EXPECT_EQ(mp.txVal, 1.0);
  EXPECT_EQ(mp.oPos[0], 0.0);
  EXPECT_EQ(mp.objID, nullptr);
  EXPECT_EQ(mp.context, nullptr);
  EXPECT_EQ(mp.polNum, 0);
}

TEST_F(VParmTest, CopyIsDeepIncludingTheTexture) {
  HostVParmID src = make(HOST_VP_COLOR, HOST_VPF_COLOR, "Source");
  const double red[3] = {1, 0, 0};
  // setVal comes before the keys because a constant removes them. Component 1 then runs from 0 to
  // 1 over one second, giving 0.5 at 0.5 s.
  vp->setVal(src, red);
  vp->setKey(src, 1, 0.0, 0.0, 0);
  vp->setKey(src, 1, 1.0, 1.0, 0);
  HostTextureID src_tex = textured(src, 1.0, red);
  HostVParmID dst = make(HOST_VP_COLOR, HOST_VPF_COLOR, "Destination");
  owner.texture_events.clear();

  ASSERT_EQ(vp->copy(dst, src), nullptr);
  EXPECT_TRUE(owner.texture_events.empty()) << "a copied texture is not announced";
  EXPECT_EQ(vp->getState(dst), HOST_VPSF_TEXTURE | HOST_VPSF_ENVEL);
  EXPECT_DOUBLE_EQ(value_at(dst, 0.5, 1), 0.5);
  HostTextureID dst_tex = vp->getTex(dst);
  ASSERT_NE(dst_tex, nullptr);
  EXPECT_NE(dst_tex, src_tex);

  // Change the source's texture and keys afterwards: the copy keeps its own.
  const double blue[3] = {0, 0, 1};
  tf->setParam(tf->firstLayer(src_tex), REFHOST_TXTAG_COLOR, blue);
  tf->layerAdd(src_tex, HOST_TLT_GRAD);
  // Placed exactly at the time checked below: a copy that shared its keys would read 9.0 instead
  // of 0.5.
  vp->setKey(src, 1, 0.5, 9.0, 0);
  LWMicropol mp = point_at(0.5, 0.5, 0.5);
  double out[3];
  vp->getVal(dst, 0.0, &mp, out);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(tf->nextLayer(dst_tex, tf->firstLayer(dst_tex)), nullptr);
  EXPECT_DOUBLE_EQ(value_at(dst, 0.5, 1), 0.5);

  // Copying a parameter without a texture takes the destination's away.
  HostVParmID plain = make(HOST_VP_COLOR, HOST_VPF_COLOR, "Plain");
  ASSERT_EQ(vp->copy(dst, plain), nullptr);
  EXPECT_EQ(vp->getTex(dst), nullptr);
  EXPECT_EQ(vp->getState(dst), 0u);
  EXPECT_NE(vp->copy(dst, nullptr), nullptr);
}

// ---------------------------------------------------------------- persistence

enum class Encoding { Tree, Binary, Text };

// Collects what save writes as a tree and hands back a reader for it. Binary and Text pass through
// their encoder and decoder first, while Tree skips them, so a failure in one encoding alone
// points at that encoding rather than at save or load.
template <class Save>
std::unique_ptr<refhost::LoadReader> round_trip(Encoding encoding, Save save) {
  refhost::SaveWriter writer(encoding == Encoding::Text ? HOST_IO_TEXT : HOST_IO_BINARY);
  save(writer.state());
  refhost::SaveTree tree = writer.take_tree();
  switch (encoding) {
    case Encoding::Binary:
      return std::make_unique<refhost::LoadReader>(refhost::decode_binary(refhost::encode_binary(tree)));
    case Encoding::Text:
      return std::make_unique<refhost::LoadReader>(refhost::decode_text(refhost::encode_text(tree)),
                                                   HOST_IO_TEXT);
    default: return std::make_unique<refhost::LoadReader>(std::move(tree));
  }
}

class VParmPersistence : public VParmTest {
 protected:
  void SetUp() override {
    VParmTest::SetUp();
    refhost::ImageRGB image;
    image.width = image.height = 2;
    image.rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    // A name of its own for every test: scene records find images by name.
    static int serial = 0;
    this->image = refhost::ImageLibrary::instance().add(
        "vparm_test_image_" + std::to_string(++serial), image);
  }

  // A colour parameter with linear and stepped keys and a texture of an
  // image layer, a checker and a gradient over input 2.
  HostVParmID full_parm() {
    HostVParmID p = make(HOST_VP_COLOR, HOST_VPF_COLOR, "Light filter");
    // 1/3 has no finite decimal or binary form and so exposes rounding on the way through text;
    // 1e-7 below does the same for small values.
    const double v[3] = {0.1, 1.0 / 3.0, 0.7};
    vp->setVal(p, v);
    // Component 0 gets a linear, a stepped and a final key, component 1 stays constant and
    // component 2 has one key, so these different key layouts are saved together.
    vp->setKey(p, 0, 0.0, 0.25, 0);
    vp->setKey(p, 0, 1.0, 0.75, 1);
    vp->setKey(p, 0, 2.0, 0.5, 0);
    vp->setKey(p, 2, 0.5, 1e-7, 0);
    vp->setState(p, HOST_VPSF_TEXTURE);
    HostTextureID t = vp->getTex(p);
    HostTLayerID img = tf->layerAdd(t, HOST_TLT_IMAGE);
    tf->setParam(img, HOST_TXTAG_IMAGE, &image);
    HostTLayerID checker = tf->layerAdd(t, HOST_TLT_PROC);
    const double colour[3] = {0.2, 0.4, 0.6}, opacity = 0.5;
    tf->setParam(checker, REFHOST_TXTAG_COLOR, colour);
    tf->setParam(checker, REFHOST_TXTAG_OPACITY, &opacity);
    HostTLayerID grad = tf->layerAdd(t, HOST_TLT_GRAD);
    const int input = 2;
    const RefhostGradKey keys[] = {{0.0, {0, 0, 0}}, {8.0, {1, 1, 1}}};
    RefhostGradKeys k{2, keys};
    tf->setParam(grad, REFHOST_TXTAG_GRAD_INPUT, &input);
    tf->setParam(grad, REFHOST_TXTAG_GRAD_KEYS, &k);
    tf->setParam(grad, REFHOST_TXTAG_OPACITY, &opacity);
    return p;
  }

  // Compares by behaviour and demands exact equality, so a loss in the last bit of a stored double
  // fails. Both parameters need a texture whose first layer is the image.
  void expect_same(HostVParmID a, HostVParmID b) {
    EXPECT_EQ(vp->getState(a), vp->getState(b));
    for (double t : {-1.0, 0.0, 0.3, 1.0, 1.5, 2.0, 7.0}) {
      double va[3], vb[3];
      vp->getVal(a, t, nullptr, va);
      vp->getVal(b, t, nullptr, vb);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(va[i], vb[i]) << "time " << t;
    }
    HostTextureID ta = vp->getTex(a), tb = vp->getTex(b);
    ASSERT_NE(tb, nullptr);
    HostImageID img = nullptr;
    // Loading has to find the same library handle through the stored image record, not create a
    // second image that merely looks alike.
    ASSERT_EQ(tf->getParam(tf->firstLayer(tb), HOST_TXTAG_IMAGE, &img), 1);
    EXPECT_EQ(img, image);
    tf->newTime(ta, 0.0, 0);
    tf->newTime(tb, 0.0, 0);
    for (int i = 0; i < 12; ++i) {
      LWMicropol mp = point_at(-0.9 + 0.17 * i, 0.8 - 0.13 * i, 0.5);
      double va[3], vb[3];
      vp->getVal(a, 0.0, &mp, va);
      vp->getVal(b, 0.0, &mp, vb);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(va[k], vb[k]) << "point " << i;
    }
    tf->cleanup(ta);
    tf->cleanup(tb);
  }

  HostImageID image = nullptr;
};

TEST_F(VParmPersistence, SaveThenLoadRoundTripsValueKeysAndTexture) {
  HostVParmID src = full_parm();
  for (Encoding e : {Encoding::Tree, Encoding::Binary, Encoding::Text}) {
    auto reader = round_trip(e, [&](const HostSaveState *s) { ASSERT_EQ(vp->save(src, s), nullptr); });
    HostVParmID dst = make(HOST_VP_COLOR, HOST_VPF_COLOR, "Light filter");
    owner.texture_events.clear();
    ASSERT_EQ(vp->load(dst, reader->state()), nullptr) << reader->error();
    // Leftover items would shift whatever is stored after the parameter, so load must consume
    // exactly what save wrote.
    EXPECT_TRUE(reader->at_end());
    // Loading announces the new texture once, unlike copy.
    EXPECT_EQ(owner.texture_events, (std::vector<int>{REFHOST_VP_EVENT_TEXTURE_CREATED}));
    expect_same(src, dst);
  }
}

TEST_F(VParmPersistence, DisabledTextureIsNotStoredAndLoadingItDisablesTheTarget) {
  HostVParmID src = full_parm();
  vp->setState(src, 0);
  HostVParmID dst = full_parm();
  auto reader = round_trip(Encoding::Tree, [&](const HostSaveState *s) { vp->save(src, s); });
  ASSERT_EQ(vp->load(dst, reader->state()), nullptr);
  // Masked because the keys loaded from the source still set the envelope bit.
  EXPECT_EQ(vp->getState(dst) & HOST_VPSF_TEXTURE, 0u);
  EXPECT_NE(vp->getTex(dst), nullptr) << "kept, as clearing the bit keeps it";
}

TEST_F(VParmPersistence, EveryTruncationGivesAnErrorAndChangesNothing) {
  HostVParmID src = full_parm();
  refhost::SaveWriter writer;
  vp->save(src, writer.state());
  const std::vector<uint8_t> bytes = refhost::encode_binary(writer.tree());
  HostVParmID dst = make(HOST_VP_COLOR, HOST_VPF_COLOR);
  const double grey[3] = {0.5, 0.5, 0.5};
  vp->setVal(dst, grey);
  // Stops short of the full size, where loading would succeed; cut 0 gives empty input. dst is
  // reused across cuts, so a failed load that changed its state would show at once or in a later
  // round.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    refhost::LoadReader reader(refhost::decode_binary(std::span(bytes.data(), cut)));
    const char *error = vp->load(dst, reader.state());
    ASSERT_NE(error, nullptr) << "cut at byte " << cut;
    ASSERT_EQ(vp->getState(dst), 0u) << "cut at byte " << cut;
    ASSERT_EQ(value_at(dst, 1.0, 1), 0.5);
  }
  EXPECT_EQ(vp->getTex(dst), nullptr);
}

TEST_F(VParmPersistence, DamagedFieldsGiveTheirErrorTexts) {
  using refhost::SaveItem;
  HostVParmID src = make(HOST_VP_PERCENT, HOST_VPF_PERCENT);
  // One key is enough to give each kind of item a fixed index, which the damage functions below
  // rely on.
  vp->setKey(src, 0, 0.0, 0.5, 1);
  refhost::SaveWriter writer;
  vp->save(src, writer.state());
  const refhost::SaveTree good = writer.tree();
  // Items: version, components, constant, key count, time, value, stepped,
  // texture flag.
  struct Case {
    // Each entry damages one item of an otherwise valid tree. A key count of 2 needs six key items
    // where only four items are left, while -1 and 100001 are rejected as counts. Item 4 is a time
    // stored as text, so "inf" parses but is not finite, and "soon" does not parse.
    const char *what;
    void (*damage)(refhost::SaveTree &);
    const char *error;
  } cases[] = {
      {"newer version", [](refhost::SaveTree &t) { t.items[0].i4 = 2; },
       "Parameter data version is not supported."},
      {"three components for a scalar", [](refhost::SaveTree &t) { t.items[1].i4 = 3; },
       "Parameter data has the wrong number of components."},
      {"negative key count", [](refhost::SaveTree &t) { t.items[3].i4 = -1; },
       "Parameter data is damaged: bad key count."},
      {"key count above 100000", [](refhost::SaveTree &t) { t.items[3].i4 = 100001; },
       "Parameter data is damaged: bad key count."},
      {"key count beyond the data", [](refhost::SaveTree &t) { t.items[3].i4 = 2; },
       "Parameter data is short or damaged."},
      {"a time that is not a number",
       [](refhost::SaveTree &t) { t.items[4] = SaveItem::make_str("soon"); },
       "Parameter data is short or damaged."},
      {"a time that is not finite",
       [](refhost::SaveTree &t) { t.items[4] = SaveItem::make_str("inf"); },
       "Parameter data is damaged."},
      {"stepped flag 5", [](refhost::SaveTree &t) { t.items[6].i4 = 5; }, "Parameter data is damaged."},
      {"texture flag without a texture", [](refhost::SaveTree &t) { t.items[7].i4 = 1; },
       "Texture data is short or damaged."},
      {"a float where an integer belongs",
       [](refhost::SaveTree &t) { t.items[3] = SaveItem::make_fp(1.0f); },
       "Parameter data is short or damaged."},
  };
  for (const auto &c : cases) {
    refhost::SaveTree tree = good;
    c.damage(tree);
    refhost::LoadReader reader(std::move(tree));
    // A fresh target each time, so state 0 and no texture show that this failed load left nothing
    // behind.
    HostVParmID dst = make(HOST_VP_PERCENT, HOST_VPF_PERCENT);
    const char *error = vp->load(dst, reader.state());
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_STREQ(error, c.error) << c.what;
    EXPECT_EQ(vp->getState(dst), 0u) << c.what;
    EXPECT_EQ(vp->getTex(dst), nullptr) << c.what;
  }
}

}  // namespace
