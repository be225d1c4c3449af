// "Texture Editor 2" without windows: an editor remembers its title, its
// hooks, the texture it edits and whether it is open, and tests play the
// user's part through the functions below.
//
// open calls the event hook with REFHOST_TXEDEVENT_OPENED; close calls no
// hook (owners close editors while tearing down). setTexture drops the
// gradient-range hook (given at create or by setGradientHook): the owner
// installs it again for the texture it opens. Dead handles are ignored.
#pragma once

#include <string>
#include <vector>

#include "host/texture_funcs.h"

#define REFHOST_TXEDEVENT_OPENED 1
#define REFHOST_TXEDEVENT_CHANGED 2  // the user changed the texture

namespace refhost {

const HostTxtrEditorFuncs *texture_editor_funcs();

bool texture_editor_is_live(HostTxtrEditorID editor);
std::string texture_editor_title(HostTxtrEditorID editor);
// The title given with the texture (setTexture).
std::string texture_editor_texture_title(HostTxtrEditorID editor);
HostTextureID texture_editor_texture(HostTxtrEditorID editor);
// Every title shown so far, in order: the editors' own at create, then the
// ones given with setTexture.
std::vector<std::string> texture_editor_titles();
void texture_editor_clear_titles();
int texture_editor_live_count();
// The texture last given to a live editor (setTexture), or null: what the
// user works on after pressing a button that opens an editor.
HostTextureID texture_editor_last_texture();

// Calls the event hook as the user's edit would. False without a hook.
bool texture_editor_notify(HostTxtrEditorID editor, int event);
// What the host does when the user looks at a gradient over input
// `input_index` of the edited texture's context: copies that input's
// descriptor (with the item and item name picked in the texture's first
// gradient layer over it), hands it to the gradient-range hook and returns
// the result in `out`. False (and `out` untouched) without a hook, a texture, a
// context or such an input.
// `changed_out` (may be null) receives the hook's answer.
bool texture_editor_request_gradient_range(HostTxtrEditorID editor, int input_index,
                                           HostGradParamDesc *out, int *changed_out = nullptr);
// The flags word given at create (0 for a dead handle).
int texture_editor_flags(HostTxtrEditorID editor);
// What the host does to size a new layer: asks the bounding-box hook for
// the edited texture's box. False without a hook or a texture, or when the
// hook did not answer.
bool texture_editor_request_bounding_box(HostTxtrEditorID editor, double box[6]);
// The user removes the texture from the editor: the removal hook is told,
// and the editor shows no texture. False without a texture.
bool texture_editor_remove_texture(HostTxtrEditorID editor);

}  // namespace refhost
