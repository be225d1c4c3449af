// Texture contexts: the list of gradient inputs that a texture's owner
// offers, with the owner's three functions (per-frame preparation of an
// input, evaluation at a sample, release).
//
// A context copies the descriptors it is given (names included), so the
// owner's list may go away after contextCreate. Inputs are addressed by
// their zero-based position in the list; contextAddInput returns it, a
// gradient layer stores it, and the owner's functions receive it.
//
// Contexts are shared: every texture made in a context keeps it alive, so
// destroying a context that textures still use only removes its handle
// (those textures keep evaluating through it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/texture_funcs.h"

namespace refhost {

class TextureContext {
 public:
  TextureContext(void *user_data, HostGradInitFunc init, HostGradEvalFunc eval,
                 HostGradCleanupFunc cleanup)
      : user_data_(user_data), init_(init), eval_(eval), cleanup_(cleanup) {}

  int add_input(const HostGradParamDesc &input);
  int input_count() const { return static_cast<int>(inputs_.size()); }
  // Null outside the list. The names point into the context.
  const HostGradParamDesc *input(int index) const;

  void *user_data() const { return user_data_; }
  HostGradInitFunc init() const { return init_; }
  HostGradEvalFunc eval() const { return eval_; }
  HostGradCleanupFunc cleanup() const { return cleanup_; }

 private:
  struct StoredInput {
    std::string name, item_name;
    HostGradParamDesc desc{};
  };
  void *user_data_;
  HostGradInitFunc init_;
  HostGradEvalFunc eval_;
  HostGradCleanupFunc cleanup_;
  // Boxed so the descriptors' name pointers survive the list growing.
  std::vector<std::unique_ptr<StoredInput>> inputs_;
};

// Creates a context from a list ended by an input whose name is null (a
// null list makes an empty context) and returns its handle.
HostTxtrContextID texture_context_create(const HostGradParamDesc *inputs, void *user_data,
                                         HostGradInitFunc init, HostGradEvalFunc eval,
                                         HostGradCleanupFunc cleanup);
void texture_context_destroy(HostTxtrContextID context);
// The context behind a live handle, or null.
std::shared_ptr<TextureContext> texture_context_get(HostTxtrContextID context);
HostTxtrContextID texture_context_id(const TextureContext *context);
int texture_context_live_count();

}  // namespace refhost
