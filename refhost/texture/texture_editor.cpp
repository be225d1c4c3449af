/*
 * Records what a texture editor would show and plays its events without a window. The service
 * functions in kEditorFuncs create, change and destroy entries in one table, while the
 * texture_editor_ functions read that table or call an owner's hooks. One mutex guards the entries
 * and the title log; hooks run after it is released, on values copied beforehand.
 */
#include "refhost/texture/texture_editor.h"

#include <map>
#include <memory>
#include <mutex>

#include "refhost/texture/texture.h"

namespace refhost {
namespace {

// The texture is held as a bare id, so the editor neither owns it nor keeps it alive.
struct Editor {
  std::string title;
  HostTxtrEdEventFunc event = nullptr;
  HostTxtrEdGradFunc gradient = nullptr;
  void *user_data = nullptr;
  HostTextureID texture = nullptr;
  std::string texture_title;
  bool open = false;
};

struct EditorTable {
  std::mutex mutex;
  std::map<HostTxtrEditorID, std::unique_ptr<Editor>> live;
  // Outlives the editors: destroying one leaves its titles here until texture_editor_clear_titles.
  std::vector<std::string> titles;
};

EditorTable &table() {
  static EditorTable t;
  return t;
}

// The caller must hold the table's mutex and use the result only under it, because ed_destroy
// frees the entry. An unknown id gives null.
Editor *find(EditorTable &t, HostTxtrEditorID id) {
  auto it = t.live.find(id);
  return it == t.live.end() ? nullptr : it->second.get();
}

HostTxtrEditorID ed_create(const char *title, HostTxtrEdEventFunc event, HostTxtrEdGradFunc gradient,
                           void *user_data) {
  auto editor = std::make_unique<Editor>();
  editor->title = title ? title : "";
  editor->event = event;
  editor->gradient = gradient;
  editor->user_data = user_data;
  // The id is the editor's address, read before the move below empties the pointer. The boxed
  // object stays put, so the id remains its key until ed_destroy.
  auto id = reinterpret_cast<HostTxtrEditorID>(editor.get());
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  t.titles.push_back(editor->title);
  t.live.emplace(id, std::move(editor));
  return id;
}

void ed_destroy(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  t.live.erase(editor);
}

void ed_set_texture(HostTxtrEditorID editor, HostTextureID texture, const char *title) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  if (!e) return;
  // A null id is stored too; gradient-range requests then return false.
  e->texture = texture;
  e->texture_title = title ? title : "";
  // Logged on each call, even when the title is empty or the same as before.
  t.titles.push_back(e->texture_title);
}

// Hooks are called outside the lock, with copies of what they need, so
// that a hook may use the editor service itself.
void ed_open(HostTxtrEditorID editor) {
  HostTxtrEdEventFunc hook = nullptr;
  void *user_data = nullptr;
  {
    EditorTable &t = table();
    std::lock_guard lock(t.mutex);
    Editor *e = find(t, editor);
    if (!e) return;
    // Set before the hook runs, so a hook that asks isOpen gets 1. Opening an editor that is
    // already open calls the hook again.
    e->open = true;
    hook = e->event;
    user_data = e->user_data;
  }
  if (hook) hook(editor, REFHOST_TXEDEVENT_OPENED, user_data);
}

void ed_close(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  if (Editor *e = find(t, editor)) e->open = false;
}

int ed_is_open(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  return e && e->open ? 1 : 0;
}

const HostTxtrEditorFuncs kEditorFuncs = {
    .create = ed_create,
    .destroy = ed_destroy,
    .setTexture = ed_set_texture,
    .open = ed_open,
    .close = ed_close,
    .isOpen = ed_is_open,
};

}  // namespace

const HostTxtrEditorFuncs *texture_editor_funcs() { return &kEditorFuncs; }

bool texture_editor_is_live(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  return find(t, editor) != nullptr;
}

// Returned by value and copied under the lock, so the text stays good after the editor is
// destroyed. A dead id gives an empty string, as an editor without a title does.
std::string texture_editor_title(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  return e ? e->title : std::string();
}

std::string texture_editor_texture_title(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  return e ? e->texture_title : std::string();
}

HostTextureID texture_editor_texture(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  return e ? e->texture : nullptr;
}

std::vector<std::string> texture_editor_titles() {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  return t.titles;
}

void texture_editor_clear_titles() {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  t.titles.clear();
}

int texture_editor_live_count() {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  return static_cast<int>(t.live.size());
}

bool texture_editor_notify(HostTxtrEditorID editor, int event) {
  HostTxtrEdEventFunc hook = nullptr;
  void *user_data = nullptr;
  {
    EditorTable &t = table();
    std::lock_guard lock(t.mutex);
    Editor *e = find(t, editor);
    // True from this function means the hook was called, not that it accepted the event.
    if (!e || !e->event) return false;
    hook = e->event;
    user_data = e->user_data;
  }
  hook(editor, event, user_data);
  return true;
}

bool texture_editor_request_gradient_range(HostTxtrEditorID editor, int input_index,
                                           HostGradParamDesc *out) {
  HostTxtrEdGradFunc hook = nullptr;
  void *user_data = nullptr;
  HostTextureID texture = nullptr;
  {
    EditorTable &t = table();
    std::lock_guard lock(t.mutex);
    Editor *e = find(t, editor);
    if (!e || !e->gradient || !e->texture) return false;
    hook = e->gradient;
    user_data = e->user_data;
    texture = e->texture;
  }
  const auto &context = texture_from_id(texture)->context();
  // A negative index or one past the end gives null here, and the hook is not called.
  const HostGradParamDesc *input = context ? context->input(input_index) : nullptr;
  if (!input || !out) return false;
  // The hook adjusts a copy, as the user's gradient would; the context's
  // own defaults stay as they are.
  HostGradParamDesc desc = *input;
  hook(editor, &desc, input_index, user_data);
  *out = desc;
  return true;
}

}  // namespace refhost
