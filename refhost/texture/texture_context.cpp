/*
 * Keeps gradient-input contexts in one mutex-guarded table that holds a shared reference to each,
 * keyed by address. Creating builds the context first and then publishes it in the table. Looking
 * up hands out a further reference, so destroying drops only the table's own, and the object goes
 * with its last user.
 */
#include "refhost/texture/texture_context.h"

#include <map>
#include <mutex>

namespace refhost {
namespace {

struct ContextTable {
  std::mutex mutex;
  std::map<const TextureContext *, std::shared_ptr<TextureContext>> live;
};

ContextTable &table() {
  static ContextTable t;
  return t;
}

}  // namespace

int TextureContext::add_input(const HostGradParamDesc &input) {
  auto stored = std::make_unique<StoredInput>();
  stored->name = input.name ? input.name : "";
  stored->item_name = input.itemName ? input.itemName : "";
  stored->desc = input;
  // The struct copy above still points at the caller's strings, so both pointers are moved to the
  // stored ones. A null item name stays null rather than turning into an empty string.
  stored->desc.name = stored->name.c_str();
  stored->desc.itemName = input.itemName ? stored->item_name.c_str() : nullptr;
  inputs_.push_back(std::move(stored));
  return static_cast<int>(inputs_.size()) - 1;
}

const HostGradParamDesc *TextureContext::input(int index) const {
  if (index < 0 || index >= input_count()) return nullptr;
  return &inputs_[static_cast<size_t>(index)]->desc;
}

HostTxtrContextID texture_context_create(const HostGradParamDesc *inputs, void *user_data,
                                         HostGradInitFunc init, HostGradEvalFunc eval,
                                         HostGradCleanupFunc cleanup) {
  auto context = std::make_shared<TextureContext>(user_data, init, eval, cleanup);
  for (const HostGradParamDesc *in = inputs; in && in->name; ++in) context->add_input(*in);
  ContextTable &t = table();
  std::lock_guard lock(t.mutex);
  // Taken first because the move below empties `context`.
  const TextureContext *key = context.get();
  t.live.emplace(key, std::move(context));
  return texture_context_id(key);
}

void texture_context_destroy(HostTxtrContextID context) {
  ContextTable &t = table();
  std::lock_guard lock(t.mutex);
  t.live.erase(reinterpret_cast<const TextureContext *>(context));
}

std::shared_ptr<TextureContext> texture_context_get(HostTxtrContextID context) {
  if (!context) return nullptr;
  ContextTable &t = table();
  std::lock_guard lock(t.mutex);
  // The handle is only compared as a key and never followed, so one that is not in the table gives
  // null.
  auto it = t.live.find(reinterpret_cast<const TextureContext *>(context));
  return it == t.live.end() ? nullptr : it->second;
}

HostTxtrContextID texture_context_id(const TextureContext *context) {
  return reinterpret_cast<HostTxtrContextID>(const_cast<TextureContext *>(context));
}

int texture_context_live_count() {
  ContextTable &t = table();
  std::lock_guard lock(t.mutex);
  return static_cast<int>(t.live.size());
}

}  // namespace refhost
