/*
 * Checks the block of light data that the handler publishes in render memory for an item. A test
 * fills scene_, calls use_scene, creates an instance, sets its parameters and calls newTime, which
 * evaluates them at the frame time, clamps them and writes the block; the test then finds the
 * block by the item's name and compares it with values worked out by hand. Objects must be added
 * before use_scene, because that is where items get the ids their handles are made from. Later
 * tests follow the block through init, cleanup, copy and destruction.
 */
#include "extralight/sorvik_publish.h"

#include <gtest/gtest.h>

#include <cmath>

#include "refhost/texture/texture_layer_tags.h"
#include "tests/extralight/sorvik_test_host.h"

namespace {

using zeltest::SorvikHost;

// Needs full double precision, since the clamped vertexFuzzy is compared with it exactly.
constexpr double kPi = 3.14159265358979323846;

class SorvikPublish : public SorvikHost {
 protected:
  void set(SorvikParam &p, double a, double b = 0, double c = 0) {
    const double v[3] = {a, b, c};
    sorvik_services.vparm_funcs->setVal(p.parm, v);
  }
  // Keys turn the parameter into an envelope, so the published value depends on the time given to
  // newTime.
  void key(SorvikParam &p, double time, double value) {
    sorvik_services.vparm_funcs->setKey(p.parm, 0, time, value, 0);
  }
};

// A box from (-1, -2, -3) to (2, 4, 6) (base positions), moved to (1, 2, 3)
// and turned by heading 90 and pitch 30 degrees.
TEST_F(SorvikPublish, TheBlockCarriesTheOrientedBoxAndTheObjectLight) {
  // No point is a corner of the box: the smallest x and the largest z come from the first point,
  // the smallest z from the third. The limits therefore have to be gathered axis by axis. The
  // fourth point lies inside and must change nothing.
  refhost::Object &o = zeltest::sorvik_add_object(scene_, "Lamp",
                                                  {{-1, 0, 6}, {2, -2, 0}, {0, 4, -3}, {0.5f, 1, 1}},
                                                  {1, 2, 3});
  o.item.rotation[0].value = kPi / 2;
  o.item.rotation[1].value = kPi / 6;
  use_scene();
  ExtraLightObject *inst = create(item("Lamp"));
  ASSERT_NE(inst, nullptr);
  inst->objectFalloff = 2;
  inst->objectSampling = 1;
  inst->objectQuality = 7;
  inst->objectSpecular = 1;
  inst->objectShadow = 0;
  set(inst->objectIntensity, 2.5);
  set(inst->objectRange, 20000);  // published as the clamp's 10000
  ASSERT_EQ(rend_funcs_.newTime(inst, 1, 0.5), nullptr);
  const ExtraLightBlock *b = block(item("Lamp"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->enabled, 1);
  // The block keeps only the low 32 bits of the item handle.
  EXPECT_EQ(b->item, static_cast<int32_t>(reinterpret_cast<uintptr_t>(item("Lamp"))));
  EXPECT_EQ(b->objectIntensity, 2.5);
  EXPECT_EQ(b->objectSampling, 1);
  EXPECT_EQ(b->objectQuality, 7);
  EXPECT_EQ(b->objectFalloff, 2);
  EXPECT_EQ(b->objectRange, 10000.0);
  // Bit 1 is the diffuse switch, left at its default, and bit 2 is specular. Shadow would add 4,
  // but it was turned off above.
  EXPECT_EQ(b->objectFlags, 1 | 2);
  EXPECT_EQ(b->vertexCount, 0);  // vertex intensity 0 by default
  EXPECT_EQ(b->vertexElements, nullptr);
  // The limits are stored in pairs, minimum then maximum for each axis, not as two corner points.
  const double box[6] = {-1, 2, -2, 4, -3, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(inst->boundingBox[k], box[k]) << k;
  auto axes = refhost::rotation_axes(kPi / 2, kPi / 6, 0);
  const double P[3] = {1, 2, 3};
  // The middle of the box before it is moved and turned, for example (-1 + 2) / 2 = 0.5 in x.
  const double c[3] = {0.5, 1, 1.5};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b->boxCenter[k], P[k] + c[0] * axes[0][k] + c[1] * axes[1][k] + c[2] * axes[2][k], 1e-12);
    // The six side vectors are measured from the item's own position, not from boxCenter: boxXMax
    // is 2 times the first axis, although half the width is only 1.5. Only boxCenter includes the
    // position.
    EXPECT_NEAR(b->boxXMin[k], -1 * axes[0][k], 1e-12);
    EXPECT_NEAR(b->boxXMax[k], 2 * axes[0][k], 1e-12);
    EXPECT_NEAR(b->boxYMin[k], -2 * axes[1][k], 1e-12);
    EXPECT_NEAR(b->boxYMax[k], 4 * axes[1][k], 1e-12);
    EXPECT_NEAR(b->boxZMin[k], -3 * axes[2][k], 1e-12);
    EXPECT_NEAR(b->boxZMax[k], 6 * axes[2][k], 1e-12);
  }
}

TEST_F(SorvikPublish, EveryVertexCarriesItsShareOfTheIntensity) {
  std::vector<std::array<float, 3>> points;
  // With a thousand points, an intensity of 1.0 leaves 0.001 for each vertex.
  for (int i = 0; i < 1000; ++i) points.push_back({static_cast<float>(i) * 0.01f, 1.0f, -2.0f});
  zeltest::sorvik_add_object(scene_, "Cloud", points);
  use_scene();
  ExtraLightObject *inst = create(item("Cloud"));
  set(inst->vertexIntensity, 1.0);
  set(inst->vertexRange, 3.0);
  set(inst->vertexFuzzy, 4.0);  // clamped to pi
  // The density is only passed on in the block; the vertex count stays at 1000.
  inst->vertexDensity = 0.25;
  inst->vertexFalloff = 3;
  inst->vertexSpecular = 0;
  inst->vertexCaustics = 1;
  inst->vertexSSS = 1;
  rend_funcs_.newTime(inst, 1, 0.0);
  const ExtraLightBlock *b = block(item("Cloud"));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->vertexCount, 1000);
  ASSERT_NE(b->vertexElements, nullptr);
  EXPECT_EQ(b->vertexDensity, 0.25);
  EXPECT_EQ(b->vertexFalloff, 3);
  EXPECT_EQ(b->vertexRange, 3.0);
  EXPECT_EQ(b->vertexFuzzy, kPi);
  // Diffuse (1) and shadow (4) are on by default, while caustics (8) and SSS (32) were switched on
  // above. Specular (2) was switched off, and volumetrics (16) is off by default.
  EXPECT_EQ(b->vertexFlags, 1 | 4 | 8 | 32);
  for (int i : {0, 1, 500, 999}) {
    const ExtraLightElement &e = b->vertexElements[i];
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(e.color[k], 0.001f) << i;
    EXPECT_FLOAT_EQ(e.objectPosition[0], points[static_cast<size_t>(i)][0]);
    EXPECT_FLOAT_EQ(e.worldPosition[2], -2.0f);
  }
}

// A vertex colour map of two components is ignored; one of three follows
// the level: 0 keeps white, 1 gives the map's colours.
TEST_F(SorvikPublish, VertexColourMapsFollowTheirLevel) {
  // The expected colour is 1 + level x (map - 1), times the vertex's share of the intensity, which
  // is 1.0 here. At level 0.5 a map value of 0.2 gives 0.6, 0.4 gives 0.7 and 0.8 gives 0.9.
  struct Case {
    int dim;
    double level;
    float expected[3];
  } cases[] = {
      {2, 1.0, {1, 1, 1}},
      {3, 0.0, {1, 1, 1}},
      {3, 1.0, {0.2f, 0.4f, 0.8f}},
      {3, 0.5, {0.6f, 0.7f, 0.9f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dim << " components, level " << c.level);
    // Every case starts from an empty scene, so the map of the case before cannot be found.
    scene_ = {};
    refhost::Object &o = zeltest::sorvik_add_object(scene_, "Lamp", {{0, 0, 0}, {1, 0, 0}});
    o.mesh.vmaps.push_back(zeltest::sorvik_colour_map("Paint", c.dim, 2, {0.2f, 0.4f, 0.8f}));
    use_scene();
    ExtraLightObject *inst = create(item("Lamp"));
    set(inst->vertexIntensity, 2.0);  // two vertices: 1.0 each
    set(inst->vertexColorLevel, c.level);
    inst->vertexMapName = strdup("Paint");
    inst->vertexMapNameLength = 5;
    rend_funcs_.newTime(inst, 1, 0.0);
    const ExtraLightBlock *b = block(item("Lamp"));
    ASSERT_EQ(b->vertexCount, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b->vertexElements[1].color[k], c.expected[k], 1e-6) << k;
    // The instance goes before the pool is reset, because destroying it still changes its
    // published block. The reset then keeps the next case from finding this block under the same
    // name.
    destroy(inst);
    refhost::render_memory_reset();
  }
}

TEST_F(SorvikPublish, AnObjectWithoutPointsPublishesNoObjectLightButItsParticles) {
  refhost::Object &o = zeltest::sorvik_add_object(scene_, "Emitter", {}, {1, 0, 0});
  o.item.rotation[0].value = kPi / 2;  // heading 90: right (0, 0, -1), forward (1, 0, 0)
  refhost::ParticleSystem ps;
  ps.position = {{1, 0, 0}, {3, 0, 0}};
  ps.velocity = {{0, 0, 0}, {3, 4, 0}};
  ps.size = {0.1f, 0.2f};
  ps.age = {1, 2};
  ps.alive = {1, 1};
  o.particles.push_back(ps);
  use_scene();
  ExtraLightObject *inst = create(item("Emitter"));
  set(inst->objectIntensity, 3.0);
  set(inst->vertexIntensity, 1.0);
  set(inst->particleIntensity, 0.5);
  set(inst->particleColor, 1.0, 0.5, 20000.0);  // the blue is clamped to 10000
  inst->particleFalloff = 1;
  inst->particleShadow = 0;
  inst->particleVolumetrics = 1;
  rend_funcs_.newTime(inst, 1, 0.0);
  const ExtraLightBlock *b = block(item("Emitter"));
  ASSERT_NE(b, nullptr);
  // The intensity was set to 3.0, but without points there is no box to light from, so zero is
  // published.
  EXPECT_EQ(b->objectIntensity, 0.0);
  EXPECT_EQ(b->vertexCount, 0);
  ASSERT_EQ(b->particleCount, 2);
  EXPECT_EQ(b->particleFalloff, 1);
  // Diffuse (1) and specular (2) come from their defaults and volumetrics (16) was switched on;
  // shadow (4) was switched off.
  EXPECT_EQ(b->particleFlags, 1 | 2 | 16);
  const ExtraLightElement &e = b->particleElements[1];
  EXPECT_FLOAT_EQ(e.worldPosition[0], 3.0f);
  // (2, 0, 0) from the base position: 2 x the world right axis seen from the item.
  EXPECT_NEAR(e.objectPosition[0], 0.0f, 1e-6);
  EXPECT_NEAR(e.objectPosition[2], -2.0f, 1e-6);
  EXPECT_FLOAT_EQ(e.color[0], 0.5f);
  EXPECT_FLOAT_EQ(e.color[1], 0.25f);
  // The clamp comes before the intensity: 20000 becomes 10000, and half of that is 5000. Scaling
  // first would have given 10000.
  EXPECT_FLOAT_EQ(e.color[2], 5000.0f);
}

// A particle colour textured by a gradient over "Paticle Age" colours each
// particle by its own age.
TEST_F(SorvikPublish, TheParticleColourGradientReadsEachParticlesAge) {
  refhost::Object &o = zeltest::sorvik_add_object(scene_, "Emitter", {});
  refhost::ParticleSystem ps;
  ps.position = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  ps.velocity.assign(3, {0, 0, 0});
  ps.size.assign(3, 0.1f);
  // The ages lie on and between the gradient's keys at 0 and 30, so interpolation is tested too:
  // age 6 gives 6 / 30 x 3 = 0.6, which intensity 2 doubles to 1.2.
  ps.age = {0, 6, 15};
  ps.alive.assign(3, 1);
  o.particles.push_back(ps);
  use_scene();
  ExtraLightObject *inst = create(item("Emitter"));
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  const HostTextureFuncs *tf = sorvik_services.texture_funcs;
  vp->setState(inst->particleColor.parm, HOST_VPSF_TEXTURE);
  HostTextureID texture = vp->getTex(inst->particleColor.parm);
  ASSERT_NE(texture, nullptr);
  HostTLayerID layer = tf->layerAdd(texture, HOST_TLT_GRAD);
  const int input = 5;  // "Paticle Age", counted from 0
  tf->setParam(layer, REFHOST_TXTAG_GRAD_INPUT, &input);
  const RefhostGradKey keys[2] = {{0.0, {0, 0, 0}}, {30.0, {3, 3, 3}}};
  const RefhostGradKeys list{2, keys};
  tf->setParam(layer, REFHOST_TXTAG_GRAD_KEYS, &list);
  set(inst->particleIntensity, 2.0);
  rend_funcs_.newTime(inst, 1, 0.0);
  const ExtraLightBlock *b = block(item("Emitter"));
  ASSERT_EQ(b->particleCount, 3);
  const float expected[3] = {0.0f, 1.2f, 3.0f};  // age / 10 x intensity 2
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b->particleElements[i].color[k], expected[i], 1e-5) << i;
  EXPECT_EQ(inst->particleData, nullptr);  // only set while a particle is coloured
}

TEST_F(SorvikPublish, EnvelopesAreClampedAtTheFrameTime) {
  zeltest::sorvik_add_object(scene_, "Lamp", {{0, 0, 0}});
  use_scene();
  ExtraLightObject *inst = create(item("Lamp"));
  key(inst->objectIntensity, 0.0, 1.0);
  key(inst->objectIntensity, 1.0, -1.0);
  key(inst->objectRange, 0.0, 5.0);
  key(inst->objectRange, 1.0, 20005.0);
  // The clamp works on the evaluated value, not on the keys. At 0.25 the intensity is 1 - 0.25 x 2
  // = 0.5, whereas a last key clamped to 0 would give 0.75. The range is 5 + 0.25 x 20000 = 5005.
  // At 1.0 both envelopes are outside their limits and are cut to 0 and 10000.
  struct Case {
    double time, intensity, range;
  } cases[] = {{0.0, 1.0, 5.0}, {0.25, 0.5, 5005.0}, {1.0, 0.0, 10000.0}};
  for (const Case &c : cases) {
    rend_funcs_.newTime(inst, 1, c.time);
    EXPECT_NEAR(block(item("Lamp"))->objectIntensity, c.intensity, 1e-9) << c.time;
    EXPECT_NEAR(block(item("Lamp"))->objectRange, c.range, 1e-9) << c.time;
  }
}

// Render initialisation, clean-up and destruction each disable the block
// and free its arrays; the counts stay as they were.
TEST_F(SorvikPublish, InitCleanupAndDestroyDisableTheBlock) {
  enum Step { Init, Cleanup, Destroy };
  for (Step step : {Init, Cleanup, Destroy}) {
    SCOPED_TRACE(step);
    scene_ = {};
    zeltest::sorvik_add_object(scene_, "Lamp", {{0, 0, 0}, {1, 1, 1}});
    use_scene();
    refhost::render_memory_reset();
    ExtraLightObject *inst = create(item("Lamp"));
    set(inst->vertexIntensity, 1.0);
    EXPECT_EQ(rend_funcs_.init(inst, HOST_INIT_RENDER), nullptr);
    EXPECT_EQ(block(item("Lamp")), nullptr);  // nothing to disable yet
    rend_funcs_.newTime(inst, 1, 0.0);
    // This pointer is used again after the step, so the test also requires the block itself to
    // stay in place while its arrays are freed.
    ExtraLightBlock *b = block(item("Lamp"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->vertexCount, 2);
    switch (step) {
      case Init: EXPECT_EQ(rend_funcs_.init(inst, HOST_INIT_RENDER), nullptr); break;
      case Cleanup: rend_funcs_.cleanup(inst); break;
      // The fixture's destroy also takes the instance off its list, so TearDown does not destroy
      // it again.
      case Destroy: destroy(inst); break;
    }
    EXPECT_EQ(b->enabled, 0);
    EXPECT_EQ(b->vertexElements, nullptr);
    EXPECT_EQ(b->particleElements, nullptr);
    // A reader of the block must look at enabled or at the array pointers first, since the count
    // alone still promises two elements.
    EXPECT_EQ(b->vertexCount, 2);
    if (step != Destroy) {
      // The next frame brings it back.
      rend_funcs_.newTime(inst, 2, 0.0);
      // Read through the old pointer: the next frame fills the same block again instead of making
      // another.
      EXPECT_EQ(b->enabled, 1);
      EXPECT_NE(b->vertexElements, nullptr);
      destroy(inst);
    }
  }
}

TEST_F(SorvikPublish, EnableOffPublishesADisabledBlockAndACopyPublishesUnderItsOwnItem) {
  zeltest::sorvik_add_object(scene_, "A", {{0, 0, 0}});
  zeltest::sorvik_add_object(scene_, "B", {{0, 0, 0}, {2, 2, 2}});
  use_scene();
  ExtraLightObject *a = create(item("A"));
  ExtraLightObject *b = create(item("B"));
  // Set before the copy, so B receives the switched-off state as well. The other values are still
  // published; only enabled tells a reader to ignore them.
  a->enable = 0;
  set(a->objectIntensity, 4.0);
  ASSERT_EQ(inst_funcs_.copy(b, a), nullptr);
  // The copy takes A's settings but must keep B's own item in both fields, or B's frames would be
  // tied to A.
  EXPECT_EQ(b->item, item("B"));
  EXPECT_EQ(b->textureUserData, item("B"));
  rend_funcs_.newTime(a, 1, 0.0);
  rend_funcs_.newTime(b, 1, 0.0);
  ASSERT_NE(block(item("A")), nullptr);
  ASSERT_NE(block(item("B")), nullptr);
  EXPECT_EQ(block(item("A"))->enabled, 0);
  EXPECT_EQ(block(item("B"))->enabled, 0);
  EXPECT_EQ(block(item("B"))->objectIntensity, 4.0);
  // Taken from B's second point; A's single point would give 0.
  EXPECT_EQ(block(item("B"))->boxXMax[0], 2.0);
}

TEST_F(SorvikPublish, TheBlockNameIsThePrefixAndEightHexDigits) {
  // The longest name takes 14 bytes: five for the prefix, eight digits and the terminator.
  char name[16];
  sorvik_block_name(reinterpret_cast<HostItemID>(static_cast<uintptr_t>(0x1A2bU)), name);
  EXPECT_STREQ(name, "ZELEL00001a2b");
  sorvik_block_name(reinterpret_cast<HostItemID>(static_cast<uintptr_t>(0xFFFFFFFFU)), name);
  EXPECT_STREQ(name, "ZELELffffffff");
}

}  // namespace
