// The thread-local slot of the render thread state.
#include "refhost/render/render_thread.h"

namespace refhost {

namespace {
thread_local RenderThread *t_thread = nullptr;
}

void render_thread_bind(RenderThread *thread) { t_thread = thread; }
RenderThread *render_thread_current() { return t_thread; }

}  // namespace refhost
