/*
 * Keeps the texture editors in one mutex-guarded table and plays the user's actions on them. A
 * handle is the address of its Editor and also its key in the table, so a destroyed editor is just
 * not found. The functions in kEditorFuncs are the owner's side and change the records; the
 * texture_editor_ functions read them or fire hooks. To fire a hook, the needed fields are copied
 * under the lock, the lock is released, and then the hook is called.
 */
#include "refhost/texture/texture_editor.h"

#include <map>
#include <memory>
#include <mutex>

#include "refhost/texture/texture.h"

namespace refhost {
namespace {

struct Editor {
  std::string title;
  int flags = 0;
  // A copy, so the owner's hook record need not outlive the create call.
  HostTxtrEdHooks hooks{};
  void *user_data = nullptr;
  // Not owned. The gradient-range request casts it back to a Texture and reads it, so the owner
  // must keep the texture alive while it is set here.
  HostTextureID texture = nullptr;
  std::string texture_title;
  bool open = false;
};

struct EditorTable {
  std::mutex mutex;
  std::map<HostTxtrEditorID, std::unique_ptr<Editor>> live;
  // A log, not a list of live editors: titles stay after their editor is destroyed, until
  // texture_editor_clear_titles.
  std::vector<std::string> titles;
  // May name an editor that has since been destroyed, so it is only used through find.
  HostTxtrEditorID last_shown = nullptr;  // the editor setTexture was last given
};

EditorTable &table() {
  static EditorTable t;
  return t;
}

// Call with the table's mutex held, and drop the result before unlocking: ed_destroy on another
// thread may free the editor.
Editor *find(EditorTable &t, HostTxtrEditorID id) {
  auto it = t.live.find(id);
  return it == t.live.end() ? nullptr : it->second.get();
}

// What a hook call needs, copied under the lock: hooks are called outside
// it, so that a hook may use the editor service itself.
struct HookCall {
  HostTxtrEdHooks hooks{};
  void *user_data = nullptr;
  HostTextureID texture = nullptr;
};

// Leaves `out` untouched and returns false for a dead handle.
bool hook_call(HostTxtrEditorID editor, HookCall &out) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  if (!e) return false;
  out = {e->hooks, e->user_data, e->texture};
  return true;
}

HostTxtrEditorID ed_create(const char *title, int flags, const HostTxtrEdHooks *hooks,
                           void *user_data) {
  auto editor = std::make_unique<Editor>();
  editor->title = title ? title : "";
  editor->flags = flags;
  if (hooks) editor->hooks = *hooks;
  editor->user_data = user_data;
  // Taken before the move below, which empties the local pointer. The object itself stays where it
  // is, so the address remains its handle.
  auto id = reinterpret_cast<HostTxtrEditorID>(editor.get());
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  // Has to precede the emplace, after which `editor` no longer points to anything.
  t.titles.push_back(editor->title);
  t.live.emplace(id, std::move(editor));
  return id;
}

void ed_destroy(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  // Calls no hook, even for an open editor; an unknown handle erases nothing.
  t.live.erase(editor);
}

void ed_set_texture(HostTxtrEditorID editor, HostTextureID texture, const char *title) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  if (!e) return;
  e->texture = texture;
  e->texture_title = title ? title : "";
  // The gradient-range hook belongs to the texture it was installed for.
  e->hooks.gradient = nullptr;
  // Also set when the texture is null; texture_editor_last_texture then answers null, not an
  // earlier editor's texture.
  t.last_shown = editor;
  t.titles.push_back(e->texture_title);
}

// Call it after setTexture, which clears the hook. Null removes it.
void ed_set_gradient_hook(HostTxtrEditorID editor, HostTxtrEdGradFunc gradient) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  if (Editor *e = find(t, editor)) e->hooks.gradient = gradient;
}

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
    hook = e->hooks.event;
    user_data = e->user_data;
  }
  // std::mutex is not recursive: called inside the block above, a hook that used the service would
  // lock a mutex its own thread holds.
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
    .setGradientHook = ed_set_gradient_hook,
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

std::string texture_editor_title(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  // Returned by value, so the caller keeps no reference into the table once the lock is gone.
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

HostTextureID texture_editor_last_texture() {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, t.last_shown);
  return e ? e->texture : nullptr;
}

int texture_editor_live_count() {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  return static_cast<int>(t.live.size());
}

// Only passes the event on: sending REFHOST_TXEDEVENT_OPENED does not mark the editor open.
bool texture_editor_notify(HostTxtrEditorID editor, int event) {
  HookCall c;
  if (!hook_call(editor, c) || !c.hooks.event) return false;
  c.hooks.event(editor, event, c.user_data);
  return true;
}

bool texture_editor_request_gradient_range(HostTxtrEditorID editor, int input_index,
                                           HostGradParamDesc *out, int *changed_out) {
  HookCall c;
  if (!hook_call(editor, c) || !c.hooks.gradient || !c.texture) return false;
  const Texture *texture = texture_from_id(c.texture);
  const auto &context = texture->context();
  const HostGradParamDesc *input = context ? context->input(input_index) : nullptr;
  if (!input || !out) return false;
  // The hook adjusts a copy, as the user's gradient would; the context's
  // own defaults stay as they are. The texture's first gradient over the
  // input lends it the item the user picked there.
  HostGradParamDesc desc = *input;
  // With layers image, gradient over input 0 and gradient over input 2, a request for input 2
  // takes the third. When none matches, desc keeps the context's own item.
  for (int i = 0; i < texture->layer_count(); ++i) {
    const TextureLayer &layer = *texture->layer(i);
    if (layer.type == HOST_TLT_GRAD && layer.input == input_index &&
        texture_layer_input_descriptor(layer, *context, &desc))
      break;
  }
  // Unless the hook replaces them, the names in desc still point into the context or the layer, so
  // the result is good only while those stay unchanged.
  const int changed = c.hooks.gradient(editor, &desc, input_index, c.user_data);
  *out = desc;
  if (changed_out) *changed_out = changed;
  return true;
}

int texture_editor_flags(HostTxtrEditorID editor) {
  EditorTable &t = table();
  std::lock_guard lock(t.mutex);
  Editor *e = find(t, editor);
  return e ? e->flags : 0;
}

// `box` goes straight to the hook, which needs room for six doubles.
bool texture_editor_request_bounding_box(HostTxtrEditorID editor, double box[6]) {
  HookCall c;
  if (!hook_call(editor, c) || !c.hooks.boundingBox || !c.texture) return false;
  return c.hooks.boundingBox(editor, c.texture, box, c.user_data) != 0;
}

bool texture_editor_remove_texture(HostTxtrEditorID editor) {
  HookCall c;
  if (!hook_call(editor, c) || !c.texture) return false;
  {
    EditorTable &t = table();
    std::lock_guard lock(t.mutex);
    // Looked up again because the lock was released after hook_call, and another thread may have
    // destroyed the editor since.
    if (Editor *e = find(t, editor)) {
      // Cleared before the removal hook runs, so the hook sees an empty editor and a texture it
      // sets itself is not wiped afterwards.
      e->texture = nullptr;
      e->hooks.gradient = nullptr;
    }
  }
  // The copy still holds the removed texture. The answer is true even when no removal hook is
  // installed.
  if (c.hooks.remove) c.hooks.remove(editor, c.texture, c.user_data);
  return true;
}

}  // namespace refhost
