// "Texture Editor 2" without windows: an editor remembers its title, its
// hooks, the texture it edits and whether it is open, and tests play the
// user's part through the functions below.
//
// open calls the event hook with REFHOST_TXEDEVENT_OPENED; close calls no
// hook (owners close editors while tearing down). Dead handles are ignored.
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

// Calls the event hook as the user's edit would. False without a hook.
bool texture_editor_notify(HostTxtrEditorID editor, int event);
// What the host does when the user looks at a gradient over input
// `input_index` of the edited texture's context: copies that input's
// descriptor, hands it to the gradient-range hook and returns the result
// in `out`. False (and `out` untouched) without a hook, a texture, a
// context or such an input.
bool texture_editor_request_gradient_range(HostTxtrEditorID editor, int input_index,
                                           HostGradParamDesc *out);

}  // namespace refhost
