/*
 * Runs the render callbacks on shader instances and checks what they leave behind for shading:
 * clamped parameter values, texture flags, sample caches, the handoff table, buffer pointers and
 * frame data. The tests change plain settings in the instance and animated ones through the host's
 * parameter functions, then call init, newTime for each frame, and cleanup, in that order. The
 * handoff table and the mutex group are global and shared between instances, so cleanup must
 * release them. Tests that switch a host service off activate the handler again before they expect
 * the change to show.
 */
#include "shader/settings/shader_render_prep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/service_names.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"
#include "shader/core/handoff_table.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;
constexpr double kPi = 3.14159265358979323846;

class RenderPrep : public VireonHost {
 protected:
  // Sets keys from pairs of time in seconds and value. Values are in the parameter's own unit, so
  // angles are given in radians. A single key holds its value at the other times too.
  void keys(HostVParmID parm, std::initializer_list<std::pair<double, double>> list) {
    for (auto [time, value] : list) refhost::vparm_funcs()->setKey(parm, 0, time, value, 0);
  }
};

TEST_F(RenderPrep, EnvelopesAreEvaluatedAtTheFrameTimeAndClamped) {
  ShaderInstance *inst = create();
  // The envelope rises by 3 per second. It gives 0.75 at 0.25 s and 1.5 at 0.5 s, but at 1 s the 3
  // is cut to the upper limit of 2.
  keys(inst->edge_width.handle, {{0.0, 0.0}, {1.0, 3.0}});
  // 2000 degrees lie beyond the limit of 1800 degrees, which is the 10 pi expected below.
  keys(inst->layer_beam_rotation.handle[2], {{0.0, 2000.0 * kPi / 180.0}});
  keys(inst->ambient_gain.handle, {{0.0, 150.0}});
  keys(inst->layer_gain.handle[1], {{0.0, 500.0}});
  keys(inst->diffuse_curve.handle, {{0.0, -4.0}});
  ASSERT_EQ(rend_funcs_.init(inst, 1), nullptr);

  struct Case {
    double time;
    double edge_width;
  } cases[] = {{0.25, 0.75}, {0.5, 1.5}, {1.0, 2.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.time);
    // The value follows the time argument and not the frame number: 0.25 s lies halfway between
    // frames 7 and 8, and the expected 0.75 is the value at exactly that time.
    ASSERT_EQ(rend_funcs_.newTime(inst, static_cast<HostFrame>(c.time * 30), c.time), nullptr);
    EXPECT_NEAR(inst->edge_width.value[0], c.edge_width, 1e-9);
    EXPECT_DOUBLE_EQ(inst->layer_beam_rotation.value[2][0], 10 * kPi);
    EXPECT_DOUBLE_EQ(inst->ambient_gain.value[0], 100.0);
    EXPECT_DOUBLE_EQ(inst->layer_gain.value[1][0], 500.0);  // beyond the panel's 100 %
    EXPECT_DOUBLE_EQ(inst->diffuse_curve.value[0], -1.0);
    EXPECT_DOUBLE_EQ(inst->frame_time, c.time);
  }
  rend_funcs_.cleanup(inst);
}

TEST_F(RenderPrep, ColourComponentsAreClampedEach) {
  ShaderInstance *inst = create();
  // One component below the range, one inside it and one above. Clamping the colour as a whole
  // would change the middle one.
  const double rgb[3] = {-0.5, 0.25, 7.0};
  refhost::vparm_funcs()->setVal(inst->translucency_filter.handle, rgb);
  rend_funcs_.init(inst, 1);
  rend_funcs_.newTime(inst, 0, 0.0);
  EXPECT_DOUBLE_EQ(inst->translucency_filter.value[0], 0.0);
  EXPECT_DOUBLE_EQ(inst->translucency_filter.value[1], 0.25);
  EXPECT_DOUBLE_EQ(inst->translucency_filter.value[2], 1.0);
  rend_funcs_.cleanup(inst);
}

TEST_F(RenderPrep, ATexturedSettingKeepsItsValueAndRaisesItsFlag) {
  ShaderInstance *inst = create();
  const double first[3] = {0.3, 0, 0};
  refhost::vparm_funcs()->setVal(inst->diffuse_range.handle, first);
  rend_funcs_.init(inst, 1);
  rend_funcs_.newTime(inst, 0, 0.0);
  EXPECT_DOUBLE_EQ(inst->diffuse_range.value[0], 0.3);
  // Slot 82 is the texture flag that belongs to diffuse_range.
  EXPECT_EQ(inst->texture_active[82], 0);
  EXPECT_EQ(inst->any_texture_active, 0);

  const double later[3] = {0.9, 0, 0};
  refhost::vparm_funcs()->setVal(inst->diffuse_range.handle, later);
  // From here the parameter is marked as textured, and newTime must leave the number of the frame
  // before in place: 0.3 stays although the host now holds 0.9.
  refhost::vparm_funcs()->setState(inst->diffuse_range.handle, HOST_VPSF_TEXTURE);
  rend_funcs_.newTime(inst, 1, 1.0 / 30);
  EXPECT_DOUBLE_EQ(inst->diffuse_range.value[0], 0.3);
  EXPECT_EQ(inst->texture_active[82], 1);
  EXPECT_EQ(inst->any_texture_active, 1);
  rend_funcs_.cleanup(inst);
}

// The numbers are the settings that decide about the caches. The three flags at the end say which
// caches must exist after newTime.
struct CacheCase {
  const char *name;
  double radiosity_position, radiosity_bearing, radiosity_addition;
  double sss_position, sss_bearing;
  double caustics_position, caustics_bearing;
  int caustics_quality;
  bool radiosity, inside, caustics;
};

// A cache needs a position error of at least 0.001 and a bearing error above zero. The radiosity
// cache also needs a radiosity addition, the caustics cache a caustics quality. With 0.0009 none
// exists, with 0.001 each one does.
const CacheCase kCacheCases[] = {
    {"defaults", 0, 0.2, 0, 0, 0.2, 0, 0.2, 0, false, false, false},
    {"all on", 10, 0.5, 0.5, 10, 0.5, 10, 0.5, 4, true, true, true},
    {"no radiosity addition", 50, 0.9, 0, 0, 0.2, 0, 0.2, 0, false, false, false},
    {"no caustics quality", 0, 0.2, 0, 0, 0.2, 10, 0.5, 0, false, false, false},
    {"position error just below", 0.0009, 0.5, 1, 0.0009, 0.5, 0.0009, 0.5, 4, false, false, false},
    {"position error at the limit", 0.001, 0.001, 1, 0.001, 0.001, 0.001, 0.001, 1, true, true, true},
    {"bearing error off", 10, 0, 1, 10, 0, 10, 0, 4, false, false, false},
};

TEST_F(RenderPrep, SampleCachesExistOnlyWhenTheirConditionsHold) {
  ShaderInstance *inst = create();
  // One init serves the whole table. Since "all on" is followed by cases without caches, newTime
  // also has to drop those of the frame before.
  rend_funcs_.init(inst, 1);
  for (const CacheCase &c : kCacheCases) {
    SCOPED_TRACE(c.name);
    inst->radiosity_position_error = c.radiosity_position;
    inst->radiosity_bearing_error = c.radiosity_bearing;
    const double addition[3] = {c.radiosity_addition, 0, 0};
    // The addition is an animated parameter that newTime evaluates again, so it is set in the
    // host. The error limits and the quality are plain fields of the instance.
    refhost::vparm_funcs()->setVal(inst->radiosity_addition.handle, addition);
    inst->sss_position_error = c.sss_position;
    inst->sss_bearing_error = c.sss_bearing;
    inst->caustics_position_error = c.caustics_position;
    inst->caustics_bearing_error = c.caustics_bearing;
    inst->caustics_quality = c.caustics_quality;
    ASSERT_EQ(rend_funcs_.newTime(inst, 0, 0.0), nullptr);
    EXPECT_EQ(inst->radiosity_cache[0] != nullptr, c.radiosity);
    EXPECT_EQ(inst->radiosity_cache[1] != nullptr, c.radiosity);
    EXPECT_EQ(inst->inside_cache[0] != nullptr, c.inside);
    EXPECT_EQ(inst->inside_cache[1] != nullptr, c.inside);
    EXPECT_EQ(inst->caustics_cache != nullptr, c.caustics);
    for (auto *t : inst->radiosity_cache) {
      if (t) {
        // Each table must start without entries, whatever the case before left.
        EXPECT_EQ(t->count + t->next, 0);
      }
    }
  }
  // A new frame starts with empty tables.
  inst->radiosity_bearing_error = 0.5;
  // The last case left a position error of 10 and an addition of 1, so the restored bearing error
  // is enough to bring the radiosity caches back.
  rend_funcs_.newTime(inst, 1, 1.0);
  ASSERT_NE(inst->radiosity_cache[0], nullptr);
  // Marks the table as used. The next call has the same frame number and time and must still empty
  // it.
  inst->radiosity_cache[0]->count = 7;
  rend_funcs_.newTime(inst, 1, 1.0);
  ASSERT_NE(inst->radiosity_cache[0], nullptr);
  EXPECT_EQ(inst->radiosity_cache[0]->count, 0);
  rend_funcs_.cleanup(inst);
  EXPECT_EQ(inst->radiosity_cache[0], nullptr);
  EXPECT_EQ(inst->caustics_cache, nullptr);
}

TEST_F(RenderPrep, TwoInstancesShareOneHandoffTableInGlobalMemory) {
  ShaderInstance *a = create();
  ShaderInstance *b = create();
  rend_funcs_.init(a, 1);
  HandoffTable *table = handoff_shared.table;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(refhost::global_memory().find(HANDOFF_BLOCK_NAME), table);
  EXPECT_GE(refhost::global_memory().size(table), sizeof(HandoffTable));
  // Leaves traces in the table and the counters so that the clearing by the second init can be
  // seen.
  table->slots[3].tag = 99;
  handoff_shared.counters[0] = 12;
  // The second instance gets the same table, and its init clears it for both. Init therefore must
  // not run while another instance is using the slots.
  rend_funcs_.init(b, 1);
  EXPECT_EQ(handoff_shared.table, table);
  EXPECT_EQ(table->slots[3].tag, 0);
  EXPECT_EQ(handoff_shared.counters[0], 0);
  rend_funcs_.cleanup(a);
  rend_funcs_.cleanup(b);
  EXPECT_EQ(handoff_shared.table, nullptr);
  // The block stays in Global Memory for the next render.
  EXPECT_NE(refhost::global_memory().find(HANDOFF_BLOCK_NAME), nullptr);
}

TEST_F(RenderPrep, WithoutGlobalMemoryTheTableIsPrivateAndFreedAtCleanup) {
  // Switched off before the handler is activated again and the instance is created, so init finds
  // no Global Memory and has to allocate the table itself.
  refhost::ServiceRegistry::instance().set_enabled(HOST_GLOBALMEMORY, false);
  activate_handler();
  ShaderInstance *inst = create();
  rend_funcs_.init(inst, 1);
  ASSERT_NE(handoff_shared.table, nullptr);
  EXPECT_EQ(handoff_shared.is_private, 1);
  rend_funcs_.cleanup(inst);  // the leak checker sees whether it was freed
  EXPECT_EQ(handoff_shared.table, nullptr);
  // The flag must go back with the pointer, or a later table from Global Memory would be taken for
  // a private one.
  EXPECT_EQ(handoff_shared.is_private, 0);
}

TEST_F(RenderPrep, PerPixelBuffersAreLookedUpInRenderMemory) {
  // The block has to exist before newTime, which looks it up by name. The second buffer is not
  // created here, so its pointer must stay null.
  void *nr = refhost::render_memory().create("ZEL_NR_INDEX", 64);
  ShaderInstance *inst = create();
  rend_funcs_.init(inst, 1);
  rend_funcs_.newTime(inst, 0, 0.0);
  EXPECT_EQ(inst->nr_index_buffer, nr);
  EXPECT_EQ(inst->br_index_buffer, nullptr);

  refhost::ServiceRegistry::instance().set_enabled(HOST_RENDERMEMORY, false);
  activate_handler();
  rend_funcs_.newTime(inst, 1, 1.0);
  // The pointer found in the frame before must not survive once the service is gone.
  EXPECT_EQ(inst->nr_index_buffer, nullptr);
  rend_funcs_.cleanup(inst);
}

TEST_F(RenderPrep, EveryNewTimeMakesAFreshMutexGroupAndCleanupDropsIt) {
  ShaderInstance *inst = create();
  rend_funcs_.init(inst, 1);
  rend_funcs_.newTime(inst, 0, 0.0);
  EXPECT_NE(shader_mutex_group, nullptr);
  rend_funcs_.newTime(inst, 1, 1.0);
  EXPECT_NE(shader_mutex_group, nullptr);
  // Set as if the lights had been gathered for this frame. The next newTime must reset it so that
  // they are gathered anew.
  inst->lights_gathered = 1;
  rend_funcs_.newTime(inst, 2, 2.0);
  EXPECT_EQ(inst->lights_gathered, 0);
  EXPECT_EQ(inst->frame_number, 2);
  rend_funcs_.cleanup(inst);
  EXPECT_EQ(shader_mutex_group, nullptr);
}

TEST_F(RenderPrep, ColorBandsOutsideOneToSixAreBroughtIntoRange) {
  ShaderInstance *inst = create();
  rend_funcs_.init(inst, 1);
  // The used count is limited to 1 through 6: -5 becomes 1 and 7 becomes 6.
  const struct {
    int stored, used;
  } cases[] = {{3, 3}, {0, 1}, {-5, 1}, {6, 6}, {7, 6}, {1 << 30, 6}};
  for (const auto &c : cases) {
    inst->color_bands = c.stored;
    rend_funcs_.newTime(inst, 0, 0.0);
    EXPECT_EQ(inst->color_band_count, c.used) << c.stored;
    EXPECT_EQ(inst->color_bands, c.stored);  // the setting itself is kept
  }
  rend_funcs_.cleanup(inst);
}

// Values are put in first, because zeros would prove nothing. Init clears the reflection options,
// while double_sided and the seam angle are checked after newTime.
TEST_F(RenderPrep, WithoutSurfaceTheSurfaceFieldsAreCleared) {
  ShaderInstance *inst = create();
  inst->reflection_options = 5;
  inst->double_sided = 2;
  inst->reflection_seam_angle = 1.0;
  rend_funcs_.init(inst, 1);
  EXPECT_EQ(inst->reflection_options, 0);
  rend_funcs_.newTime(inst, 0, 0.0);
  EXPECT_EQ(inst->double_sided, 0);
  EXPECT_EQ(inst->reflection_seam_angle, 0.0);
  rend_funcs_.cleanup(inst);
}

// A host with more than eight render threads gets a table with a slot per
// thread, under a name that says its size; eight or fewer keep the block
// of eight slots.
TEST_F(RenderPrep, HandoffTableHasASlotPerRenderThread) {
  HostSceneInfo &info = refhost::scene_info();
  // The scene info outlives this test, so the thread count is kept and put back at the end.
  const int saved_threads = info.numThreads;
  ShaderInstance *inst = create();
  info.numThreads = 15;
  rend_funcs_.init(inst, 1);
  ASSERT_NE(handoff_shared.table, nullptr);
  EXPECT_EQ(handoff_table_slots(handoff_shared), 15);
  // The number of slots is part of the block name, so a table of 15 slots and the plain block of
  // eight cannot be mistaken for each other.
  EXPECT_EQ(refhost::global_memory().find(HANDOFF_BLOCK_NAME "_15"), handoff_shared.table);
  EXPECT_GE(refhost::global_memory().size(handoff_shared.table), 15 * sizeof(HandoffSlot));
  rend_funcs_.cleanup(inst);
  // The table is chosen at init. The cleanup above releases the large one, and the second init
  // picks the plain block for four threads.
  info.numThreads = 4;
  rend_funcs_.init(inst, 1);
  EXPECT_EQ(handoff_table_slots(handoff_shared), kHandoffSlots);
  EXPECT_EQ(refhost::global_memory().find(HANDOFF_BLOCK_NAME), handoff_shared.table);
  rend_funcs_.cleanup(inst);
  info.numThreads = saved_threads;
}

}  // namespace
