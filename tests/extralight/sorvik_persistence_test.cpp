/*
 * Saves an ExtraLightObject, loads the result into another instance and checks that the settings
 * survive or that the load is refused. The fixture puts one object, Lamp, in a scene; tests save
 * an instance to a SaveTree, pass it on directly or through an encoding, or edit its items to
 * imitate older, newer and damaged scenes. Those edits use fixed positions, so they depend on the
 * save order: item 0 is the version, 1 to 22 are the plain values, 23 is the name length and 24
 * the name when there is one.
 */
#include "extralight/sorvik_persistence.h"

#include <gtest/gtest.h>

#include <cstring>

#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"
#include "tests/extralight/sorvik_test_host.h"

namespace {

using zeltest::SorvikHost;

class SorvikPersistence : public SorvikHost {
 protected:
  void SetUp() override {
    SorvikHost::SetUp();
    zeltest::sorvik_add_object(scene_, "Lamp", {{0, 0, 0}});
    use_scene();
  }
  refhost::SaveTree save(ExtraLightObject *inst) {
    refhost::SaveWriter writer;
    EXPECT_EQ(inst_funcs_.save(inst, writer.state()), nullptr);
    EXPECT_EQ(writer.error(), "");
    return writer.take_tree();
  }
  // Returns the handler's error instead of checking it, because several tests expect the load to
  // fail.
  HostError load(ExtraLightObject *inst, const refhost::SaveTree &tree) {
    refhost::LoadReader reader(tree);
    return inst_funcs_.load(inst, reader.state());
  }
  // Writes to the host parameter behind p and leaves p.value alone; that array is filled when the
  // parameter is evaluated.
  void set(SorvikParam &p, double a, double b = 0, double c = 0) {
    const double v[3] = {a, b, c};
    sorvik_services.vparm_funcs->setVal(p.parm, v);
  }
  // Every plain setting and parameter away from its default.
  ExtraLightObject *rich() {
    ExtraLightObject *inst = create(item("Lamp"));
    // Counting up gives each integer its own value, from 2 in enable to 22 in particleSSS, so two
    // fields swapped on loading would show.
    int32_t v = 2;
    for (int32_t ExtraLightObject::*f :
         {&ExtraLightObject::enable, &ExtraLightObject::objectFalloff, &ExtraLightObject::objectSampling,
          &ExtraLightObject::objectQuality, &ExtraLightObject::objectDiffuse,
          &ExtraLightObject::objectSpecular, &ExtraLightObject::objectShadow,
          &ExtraLightObject::vertexFalloff, &ExtraLightObject::vertexDiffuse,
          &ExtraLightObject::vertexSpecular, &ExtraLightObject::vertexShadow,
          &ExtraLightObject::vertexCaustics, &ExtraLightObject::vertexVolumetrics,
          &ExtraLightObject::vertexSSS, &ExtraLightObject::particleFalloff,
          &ExtraLightObject::particleDiffuse, &ExtraLightObject::particleSpecular,
          &ExtraLightObject::particleShadow, &ExtraLightObject::particleCaustics,
          &ExtraLightObject::particleVolumetrics, &ExtraLightObject::particleSSS})
      inst->*f = v++;
    inst->vertexDensity = 0.375;
    // The length is a separate saved item, so it must be set along with the name; it leaves out
    // the terminator.
    inst->vertexMapName = strdup("Paint");
    inst->vertexMapNameLength = 5;
    double x = 0.5;
    // Parameters get ranges that do not overlap: the first holds 0.5, 0.75 and 1.0, the second
    // starts at 1.5. Quarter steps are exact in binary, which lets the tests compare with
    // EXPECT_EQ.
    for (const SorvikParamDesc &d : kSorvikParamTable) {
      set(inst->*d.field, x, x + 0.25, x + 0.5);
      x += 1.0;
    }
    return inst;
  }
};

TEST_F(SorvikPersistence, ARoundTripRestoresEverySettingInEveryEncoding) {
  ExtraLightObject *source = rich();
  const refhost::SaveTree tree = save(source);
  // Version, 22 plain values (one a float), the name length and the name.
  ASSERT_GE(tree.items.size(), 25u);
  EXPECT_EQ(tree.items[0].i4, 101);
  EXPECT_EQ(tree.items[9].kind, refhost::SaveItem::FP);
  EXPECT_EQ(tree.items[23].i4, 5);
  EXPECT_EQ(tree.items[24].text, "Paint");
  for (int encoding = 0; encoding < 3; ++encoding) {
    SCOPED_TRACE(encoding);
    ExtraLightObject *copy = create(item("Lamp"));
    HostError e = nullptr;
    if (encoding == 0) {
      e = load(copy, tree);
    } else {
      refhost::DecodedTree decoded = encoding == 1
                                         ? refhost::decode_binary(refhost::encode_binary(tree))
                                         : refhost::decode_text(refhost::encode_text(tree));
      ASSERT_TRUE(decoded.ok()) << decoded.error;
      refhost::LoadReader reader(std::move(decoded), encoding == 1 ? HOST_IO_BINARY : HOST_IO_TEXT);
      e = inst_funcs_.load(copy, reader.state());
    }
    ASSERT_EQ(e, nullptr);
    // Saving the copy again compares everything that is written. A field that both save and load
    // left out would still pass here, so some fields are also compared directly.
    EXPECT_EQ(save(copy), tree);
    EXPECT_EQ(copy->particleSSS, source->particleSSS);
    EXPECT_EQ(copy->vertexDensity, 0.375);
    EXPECT_STREQ(copy->vertexMapName, "Paint");
    EXPECT_EQ(copy->vertexMapNameLength, 5);
    // Loaded parameters are evaluated at time 0 into their values.
    double x = 0.5;
    for (const SorvikParamDesc &d : kSorvikParamTable) {
      // A parameter that is not a colour keeps its initial third component, although rich() passed
      // three numbers to it.
      const bool colour = d.envType == HOST_VP_COLOR;
      EXPECT_EQ((copy->*d.field).value[0], x) << d.channel;
      EXPECT_EQ((copy->*d.field).value[2], colour ? x + 0.5 : d.initial[2]) << d.channel;
      x += 1.0;
    }
  }
}

TEST_F(SorvikPersistence, ANewerVersionIsRefused) {
  ExtraLightObject *inst = create(item("Lamp"));
  refhost::SaveTree tree = save(inst);
  tree.items[0].i4 = 102;
  // Changed after the save, so the 9 survives only if the load stops at the version and reads no
  // settings.
  inst->objectQuality = 9;
  EXPECT_STREQ(load(inst, tree), "Version number error!!");
  EXPECT_EQ(inst->objectQuality, 9);
}

// A version-100 scene has no SSS switches: two fewer integers, and the
// instance keeps the SSS values it held.
TEST_F(SorvikPersistence, VersionHundredReadsTwoFewerIntegers) {
  ExtraLightObject *source = rich();
  refhost::SaveTree tree = save(source);
  tree.items[0].i4 = 100;
  // The higher index goes first; erasing item 15 first would move particleSSS down to 21.
  tree.items.erase(tree.items.begin() + 22);  // particleSSS
  tree.items.erase(tree.items.begin() + 15);  // vertexSSS
  ExtraLightObject *inst = create(item("Lamp"));
  inst->vertexSSS = 1;
  inst->particleSSS = 0;
  ASSERT_EQ(load(inst, tree), nullptr);
  EXPECT_EQ(inst->version, 101);
  EXPECT_EQ(inst->vertexSSS, 1);
  EXPECT_EQ(inst->particleSSS, 0);
  // particleFalloff is the item straight after the removed vertexSSS, so a reader that still
  // expected that integer would give it the next value, 17 instead of 16.
  EXPECT_EQ(inst->particleFalloff, source->particleFalloff);
  EXPECT_EQ(inst->particleVolumetrics, source->particleVolumetrics);
  EXPECT_STREQ(inst->vertexMapName, "Paint");
  EXPECT_EQ(inst->particleColor.value[2], 10.0);  // the tenth parameter: 9.5 + 0.5
}

TEST_F(SorvikPersistence, NoNameIsSavedAsLengthZero) {
  ExtraLightObject *inst = create(item("Lamp"));
  const refhost::SaveTree tree = save(inst);
  EXPECT_EQ(tree.items[23].i4, 0);
  EXPECT_NE(tree.items[24].kind, refhost::SaveItem::Str);
  ExtraLightObject *copy = create(item("Lamp"));
  // An old name on the target shows that length zero clears the name rather than skipping it.
  copy->vertexMapName = strdup("Old");
  ASSERT_EQ(load(copy, tree), nullptr);
  EXPECT_EQ(copy->vertexMapName, nullptr);
  EXPECT_EQ(copy->vertexMapNameLength, 0);
}

// Cut short anywhere, or with a name length that no writer wrote, a scene
// gives an error and the instance stays usable.
TEST_F(SorvikPersistence, DamagedScenesGiveAnError) {
  ExtraLightObject *source = rich();
  const refhost::SaveTree tree = save(source);
  // n is the number of items kept, so this covers the empty tree and every shorter beginning of
  // the full one.
  for (size_t n = 0; n < tree.items.size(); ++n) {
    refhost::SaveTree cut;
    cut.items.assign(tree.items.begin(), tree.items.begin() + static_cast<long>(n));
    ExtraLightObject *inst = create(item("Lamp"));
    EXPECT_NE(load(inst, cut), nullptr) << n;
    destroy(inst);
  }
  // The lengths are negative, far too large, and shorter than the five characters of the name that
  // follows.
  for (int32_t length : {-1, 70000, 3}) {
    refhost::SaveTree bad = tree;
    bad.items[23].i4 = length;
    ExtraLightObject *inst = create(item("Lamp"));
    EXPECT_NE(load(inst, bad), nullptr) << length;
    EXPECT_EQ(inst->vertexMapName, nullptr) << length;
    destroy(inst);
  }
}

}  // namespace
