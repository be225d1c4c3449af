/*
 * Drives the reference host's texture editor through its function table and checks which hooks
 * run, when they run and what state they leave behind. The tests pass a shared hook table and a
 * log to create; the hooks receive the log as user data and write to it, and the tests read it
 * back. Requests and notices that an editor would raise are set off through the texture_editor
 * functions of refhost. The fixture has to install and enable the services before it looks up the
 * tables, then supplies a colour texture on a gradient test context.
 */
#include "refhost/texture/texture_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/service_names.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_context.h"
#include "refhost/texture/texture_service.h"
#include "tests/support/gradient_test_context.h"

namespace {

// Reached by the hooks through their user_data pointer, so it has to outlive the calls made on an
// editor created with it.
struct HookLog {
  std::vector<int> events;
  std::vector<int> gradient_inputs;
  std::vector<std::string> gradient_names;
  HostTxtrEditorID editor = nullptr;
};

void on_event(HostTxtrEditorID editor, int event, void *user_data) {
  auto *log = static_cast<HookLog *>(user_data);
  log->events.push_back(event);
  log->editor = editor;
}

// Sets the range to 0 .. 5 for input 1 and leaves the others alone, like
// an owner that knows a distance.
int on_gradient(HostTxtrEditorID, HostGradParamDesc *input, int index, void *user_data) {
  auto *log = static_cast<HookLog *>(user_data);
  log->gradient_inputs.push_back(index);
  log->gradient_names.push_back(input->name);
  // Returning 0 reports that the range was left alone. The request itself still succeeds, and the
  // 0 reaches the caller through its changed argument.
  if (index != 1) return 0;
  input->start = 0.0;
  input->end = 5.0;
  return 1;
}

// Fills the box with -2.5, -1.5 and so on up to 2.5. The six values all differ, so a swapped or
// dropped entry would show in the test.
int on_box(HostTxtrEditorID editor, HostTextureID, double box[6], void *user_data) {
  auto *log = static_cast<HookLog *>(user_data);
  log->editor = editor;
  for (int i = 0; i < 6; ++i) box[i] = i - 2.5;
  return 1;
}

// Shares the event list under the code -1, so a removal is seen in order with the editor's other
// events.
void on_remove(HostTxtrEditorID editor, HostTextureID, void *user_data) {
  static_cast<HookLog *>(user_data)->events.push_back(-1);
}

// Filled by position, so the order has to follow the fields of the struct: removal, box, event,
// gradient.
const HostTxtrEdHooks kHooks = {on_remove, on_box, on_event, on_gradient};

class TextureEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::texture_services_install();
    auto &registry = refhost::ServiceRegistry::instance();
    // The registry is shared by the tests in the process, so a service switched off elsewhere is
    // switched on again before the lookups.
    registry.enable_all();
    tf = static_cast<const HostTextureFuncs *>(registry.find(HOST_TEXTUREFUNCS));
    ed = static_cast<const HostTxtrEditorFuncs *>(registry.find(HOST_TXTREDITOR));
    ASSERT_NE(tf, nullptr);
    ASSERT_NE(ed, nullptr);
    context = zel_test::gradient_test_context(tf, &owner);
    texture = tf->create(HOST_TRT_COLOR, "VolumetricColorTexture", context, nullptr);
    // The title list is kept outside the editors. Without clearing it, titles from an earlier test
    // would break the exact comparison below.
    refhost::texture_editor_clear_titles();
  }
  void TearDown() override {
    tf->destroy(texture);
    tf->contextDestroy(context);
  }

  const HostTextureFuncs *tf = nullptr;
  const HostTxtrEditorFuncs *ed = nullptr;
  zel_test::GradientTestOwner owner;
  HostTxtrContextID context = nullptr;
  HostTextureID texture = nullptr;
  HookLog log;
};

TEST_F(TextureEditorTest, OpenCallsTheEventHookAndCloseAndDestroyEndIt) {
  // The live count covers editors beyond this test, so it is compared with its starting value and
  // not with zero.
  const int live = refhost::texture_editor_live_count();
  HostTxtrEditorID e = ed->create("Surface A", 30, &kHooks, &log);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ed->isOpen(e), 0);
  ed->setTexture(e, texture, "ZEL_Vireon - Volumetric Color");
  ed->open(e);
  EXPECT_EQ(ed->isOpen(e), 1);
  // Exactly one event: setting a texture on the closed editor added none.
  EXPECT_EQ(log.events, (std::vector<int>{REFHOST_TXEDEVENT_OPENED}));
  EXPECT_EQ(log.editor, e);
  EXPECT_EQ(refhost::texture_editor_texture(e), texture);
  EXPECT_EQ(refhost::texture_editor_title(e), "Surface A");
  EXPECT_EQ(refhost::texture_editor_texture_title(e), "ZEL_Vireon - Volumetric Color");
  EXPECT_EQ(refhost::texture_editor_titles(),
            (std::vector<std::string>{"Surface A", "ZEL_Vireon - Volumetric Color"}));

  ed->close(e);
  EXPECT_EQ(ed->isOpen(e), 0);
  EXPECT_EQ(log.events.size(), 1u);  // closing raises nothing
  // A closed editor still exists, so a notice still reaches its event hook.
  EXPECT_TRUE(refhost::texture_editor_notify(e, REFHOST_TXEDEVENT_CHANGED));
  EXPECT_EQ(log.events.back(), REFHOST_TXEDEVENT_CHANGED);

  ed->destroy(e);
  EXPECT_EQ(refhost::texture_editor_live_count(), live);
  // A dead editor is ignored everywhere.
  ed->open(e);
  ed->setTexture(e, texture, "late");
  EXPECT_EQ(ed->isOpen(e), 0);
  EXPECT_FALSE(refhost::texture_editor_notify(e, REFHOST_TXEDEVENT_CHANGED));
  // The two events are the opening and the change sent before destroy; the calls on the dead
  // handle added nothing.
  EXPECT_EQ(log.events.size(), 2u);
}

TEST_F(TextureEditorTest, GradientRangeHookAdjustsACopyOfTheContextInput) {
  HostTxtrEditorID e = ed->create("Surface A", 30, &kHooks, &log);
  HostGradParamDesc out{};
  EXPECT_FALSE(refhost::texture_editor_request_gradient_range(e, 1, &out)) << "no texture yet";
  ed->setTexture(e, texture, "Title");
  // The hook given at create went with the editor's previous texture.
  EXPECT_FALSE(refhost::texture_editor_request_gradient_range(e, 1, &out));
  // Has to follow setTexture, which dropped the hook passed to create.
  ed->setGradientHook(e, on_gradient);

  ASSERT_TRUE(refhost::texture_editor_request_gradient_range(e, 1, &out));
  EXPECT_STREQ(out.name, "In1");
  EXPECT_EQ(out.start, 0.0);
  EXPECT_EQ(out.end, 5.0);
  // Starts at -1, so the 0 expected below must have been written by the call.
  int changed = -1;
  ASSERT_TRUE(refhost::texture_editor_request_gradient_range(e, 3, &out, &changed));
  EXPECT_EQ(out.end, 10.0);  // left as the context gave it
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(log.gradient_inputs, (std::vector<int>{1, 3}));
  EXPECT_EQ(log.gradient_names, (std::vector<std::string>{"In1", "In3"}));
  // The context's own default range is not changed by the hook.
  EXPECT_EQ(refhost::texture_context_get(context)->input(1)->end, 10.0);

  EXPECT_FALSE(refhost::texture_editor_request_gradient_range(e, 4, &out));
  HostTxtrEditorID hookless = ed->create("No hooks", 0, nullptr, nullptr);
  ed->setTexture(hookless, texture, "Title");
  ed->open(hookless);  // no event hook: opens all the same
  EXPECT_EQ(ed->isOpen(hookless), 1);
  // Without a gradient hook the request is refused, although the texture and the input are both
  // valid.
  EXPECT_FALSE(refhost::texture_editor_request_gradient_range(hookless, 1, &out));
  ed->destroy(hookless);
  ed->destroy(e);
}

TEST_F(TextureEditorTest, BoundingBoxAndRemovalHooksAnswerForTheEditedTexture) {
  HostTxtrEditorID e = ed->create("Surface A", 30, &kHooks, &log);
  EXPECT_EQ(refhost::texture_editor_flags(e), 30);
  double box[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(refhost::texture_editor_request_bounding_box(e, box)) << "no texture yet";
  ed->setTexture(e, texture, "Title");
  ASSERT_TRUE(refhost::texture_editor_request_bounding_box(e, box));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], i - 2.5);
  EXPECT_EQ(log.editor, e);
  // Removal runs the hook and then clears the editor's texture. The second removal finds no
  // texture and returns false.
  ASSERT_TRUE(refhost::texture_editor_remove_texture(e));
  EXPECT_EQ(log.events, (std::vector<int>{-1}));
  EXPECT_EQ(refhost::texture_editor_texture(e), nullptr);
  EXPECT_FALSE(refhost::texture_editor_remove_texture(e));
  ed->destroy(e);
}

}  // namespace
