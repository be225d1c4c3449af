// The small core services: what each records or answers, and that one
// install call puts every core service behind its name.
#include "refhost/services/core_services.h"

#include <gtest/gtest.h>

#include "host/memory_funcs.h"
#include "host/mt_util.h"
#include "host/panel_services.h"
#include "host/scene_info.h"
#include "host/scene_objects.h"
#include "host/service_names.h"
#include "refhost/services/color_picker_service.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/mervo_service.h"
#include "refhost/services/mutex_service.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace {

// Checks the small core services: one install call must put each of them behind its name, and each
// must record its calls or answer as it was told to. Calls go through the function pointers and
// records a module would use, while the refhost functions set up the answers and read back what
// was recorded. This state is shared by the whole process, so apart from the install test each
// test resets its service at the start and again at the end.
TEST(CoreServices, InstallPutsEveryCoreServiceBehindItsName) {
  refhost::core_services_install();
  struct Case {
    const char *name;
    void *record;
  };
  // A null record means only that the lookup must find something; the others must return exactly
  // the pointer their own accessor gives.
  const Case cases[] = {
      {HOST_GLOBALMEMORY, refhost::global_memory_record()},
      {HOST_RENDERMEMORY, refhost::render_memory_record()},
      {HOST_MTUTIL, refhost::mutex_service_record()},
      {HOST_INSTUPDATE, reinterpret_cast<void *>(refhost::instance_update_func())},
      {HOST_COLORPICKER, reinterpret_cast<void *>(refhost::color_picker_func())},
      {HOST_MERVO, refhost::mervo_service_record()},
      {HOST_SCENEINFO, &refhost::scene_info()},
      {HOST_DIRINFO, nullptr},
      {HOST_PANELSERVICES, nullptr},
  };
  for (const Case &c : cases) {
    void *found = refhost::global_lookup(c.name, HOST_GLOBAL_TRANSIENT);
    EXPECT_NE(found, nullptr) << c.name;
    if (c.record) {
      EXPECT_EQ(found, c.record) << c.name;
    }
  }
  // The two names without an expected record must at least lead to different ones, which the
  // non-null check alone would not show.
  EXPECT_NE(refhost::global_lookup(HOST_DIRINFO, 0), refhost::global_lookup(HOST_PANELSERVICES, 0));
}

TEST(InstanceUpdate, RecordsEveryNotificationUntilCleared) {
  refhost::core_services_install();
  refhost::instance_updates_clear();
  auto update = reinterpret_cast<HostInstUpdateFunc>(refhost::global_lookup(HOST_INSTUPDATE, 0));
  int a = 0, b = 0;
  update("ShaderHandler", &a);
  update("CustomObjHandler", &b);
  // A null class name must be accepted and is kept as an empty string, so the notification still
  // counts.
  update(nullptr, nullptr);
  const auto notices = refhost::instance_updates();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].className, "ShaderHandler");
  EXPECT_EQ(notices[0].instance, &a);
  EXPECT_EQ(notices[1].className, "CustomObjHandler");
  EXPECT_EQ(notices[2].className, "");
  refhost::instance_updates_clear();
  EXPECT_TRUE(refhost::instance_updates().empty());
}

TEST(ColorPicker, AnswersAsScriptedAndRecordsTitles) {
  refhost::color_picker_reset();
  HostColorPickFunc pick = refhost::color_picker_func();
  struct Case {
    refhost::ColorPickAnswer answer;
    int returned, result;
    float red;  // red after the call (initial 0.5 when not accepted)
  };
  // The return value says whether the picker worked, and result says what was chosen. Cancel
  // therefore returns 0 with result 0, while a failure returns 1 and leaves result at its initial
  // -1.
  const Case cases[] = {
      {{refhost::ColorPickAnswer::Cancel, {}}, 0, 0, 0.5f},
      {{refhost::ColorPickAnswer::Accept, {0.25f, 0.5f, 1.0f}}, 0, 1, 0.25f},
      {{refhost::ColorPickAnswer::Fail, {}}, 1, -1, 0.5f},
  };
  for (const Case &c : cases) {
    refhost::color_picker_script(c.answer);
    // Rebuilt for each case, so a color accepted in one round cannot carry over into the next.
    HostColorPickLocal local{-1, "Light color", 0.5f, 0.6f, 0.7f};
    EXPECT_EQ(pick(1, &local), c.returned);
    EXPECT_EQ(local.result, c.result);
    EXPECT_EQ(local.red, c.red);
  }
  const auto calls = refhost::color_picker_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].title, "Light color");
  EXPECT_EQ(calls[1].version, 1);
  // This is the accepted call, which set blue to 1.0. Finding 0.7 shows that the initial color was
  // recorded before the answer overwrote it.
  EXPECT_EQ(calls[1].initial[2], 0.7f);
  refhost::color_picker_reset();
  EXPECT_TRUE(refhost::color_picker_calls().empty());
}

TEST(MervoService, OffByDefaultThenWritesTheChosenFactorAndKeepsTheArguments) {
  refhost::mervo_reset();
  HostMervoService *mervo = refhost::mervo_service_record();
  double factor[3] = {0, 0, 0};
  EXPECT_EQ(mervo->active(), 0);
  const double position[3] = {1, 2, 3}, reference[3] = {4, 5, 6};
  int record = 0;
  mervo->attenuate(&record, 0.5, position, reference, 10.0, factor);
  // While inactive the call still writes a neutral factor of 1 and is still recorded, which is why
  // two calls are expected below.
  EXPECT_EQ(factor[0], 1.0);
  const double chosen[3] = {0.5, 0.25, 0.125};
  refhost::mervo_set_active(true, chosen);
  EXPECT_EQ(mervo->active(), 1);
  mervo->attenuate(&record, 1.5, position, nullptr, 42.0, factor);
  EXPECT_EQ(factor[0], 0.5);
  EXPECT_EQ(factor[2], 0.125);
  const auto calls = refhost::mervo_calls();
  ASSERT_EQ(calls.size(), 2u);
  // Vectors are kept by value as well as by pointer, so they can be read after the caller's arrays
  // are gone. A null reference is kept as null.
  EXPECT_EQ(calls[0].referenceValue[2], 6.0);
  EXPECT_EQ(calls[1].record, &record);
  EXPECT_EQ(calls[1].time, 1.5);
  EXPECT_EQ(calls[1].position, position);
  EXPECT_EQ(calls[1].positionValue[1], 2.0);
  EXPECT_EQ(calls[1].reference, nullptr);
  EXPECT_EQ(calls[1].distance, 42.0);
  EXPECT_EQ(refhost::mervo_active_queries(), 2);
  // Only the most recent calls are kept; all are counted.
  for (std::size_t k = 0; k < refhost::kMervoKeptCalls + 5; ++k)
    mervo->attenuate(nullptr, static_cast<double>(k), nullptr, nullptr, 0, factor);
  EXPECT_EQ(refhost::mervo_calls().size(), refhost::kMervoKeptCalls);
  EXPECT_EQ(refhost::mervo_calls().back().time, static_cast<double>(refhost::kMervoKeptCalls + 4));
  EXPECT_EQ(refhost::mervo_call_count(), static_cast<long long>(refhost::kMervoKeptCalls + 7));
  refhost::mervo_reset();
  EXPECT_EQ(mervo->active(), 0);
}

TEST(SceneInfo, FieldsAreSettableAndRenderCameraAnswersTheChosenItem) {
  refhost::scene_info_reset();
  HostSceneInfo &info = refhost::scene_info();
  EXPECT_EQ(info.frameWidth, 640);
  EXPECT_EQ(info.numThreads, 1);
  EXPECT_STREQ(info.name, "Untitled");
  EXPECT_EQ(info.renderCamera(0.0), nullptr);
  refhost::scene_info_set_camera(reinterpret_cast<HostItemID>(static_cast<uintptr_t>(3)));
  // The camera is the same at any time; the time argument does not change the answer.
  EXPECT_EQ(info.renderCamera(2.5), reinterpret_cast<HostItemID>(static_cast<uintptr_t>(3)));
  info.frameWidth = 32;
  refhost::scene_info_set_name("box");
  EXPECT_STREQ(refhost::scene_info().name, "box");
  EXPECT_EQ(refhost::scene_info().frameWidth, 32);
  refhost::scene_info_reset();
  // info was taken before the reset and still sees the defaults, so a reset refills the same
  // record and pointers to it stay valid.
  EXPECT_EQ(info.frameWidth, 640);
  EXPECT_EQ(info.renderCamera(0.0), nullptr);
}

}  // namespace
