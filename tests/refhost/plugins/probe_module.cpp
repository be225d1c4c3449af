// A small plug-in module for the plug-in host's tests: a custom object, a
// shader (with a panel) and two pixel filters whose every operation reports
// to the host's "Probe Log" service (a function taking one line of text),
// so a test can see which calls the host made, in which order and with
// which create context.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/xpanel.h"

namespace {

// Records the calls a host makes on this module by sending one line of text per reported call to
// the host's log. Loading starts at the descriptor, whose server table leads to the activation
// functions. Each of those checks the version, stores the host's lookup function in g_global and
// fills the record it was given with callbacks. The handler callbacks then work on a
// heap-allocated Probe that lives from probe_create to probe_destroy. The panel callbacks read and
// write that same Probe in place.
typedef void (*ProbeLogFunc)(const char *line);
// Shared by all the servers and set on each accepted activation. Until then say() drops its lines.
HostGlobalFunc g_global = nullptr;

void say(const std::string &line) {
  if (!g_global) return;
  // Looked up afresh for each line, so no pointer to the log service is kept between calls. A host
  // without the service just gets no log.
  auto log = reinterpret_cast<ProbeLogFunc>(g_global("Probe Log", HOST_GLOBAL_TRANSIENT));
  if (log) log(line.c_str());
}

struct Probe {
  char name[16];
  int32_t count;
  double gain;
  int32_t mode;
};

const char *kind_of(void *priv) { return static_cast<const char *>(priv); }

// The kind string from priv becomes the instance's name, cut to 15 characters if longer. Count,
// gain and mode start at zero through the braces. The context is logged as a decimal number, so a
// test can compare it with the one it passed.
void *probe_create(void *priv, void *context, HostError *) {
  Probe *p = new Probe{};
  std::snprintf(p->name, sizeof p->name, "%s", kind_of(priv));
  say(std::string("create ") + p->name + " " +
      std::to_string(reinterpret_cast<uintptr_t>(context)));
  return p;
}
// The name is logged before the delete because it is stored inside the instance.
void probe_destroy(void *inst) {
  say(std::string("destroy ") + static_cast<Probe *>(inst)->name);
  delete static_cast<Probe *>(inst);
}
HostError probe_copy(void *, void *) { return nullptr; }
HostError probe_load(void *, const HostLoadState *) { return nullptr; }
HostError probe_save(void *, const HostSaveState *) { return nullptr; }
const char *probe_descln(void *inst) { return static_cast<Probe *>(inst)->name; }
HostError probe_init(void *inst, int mode) {
  say(std::string("init ") + static_cast<Probe *>(inst)->name + " " + std::to_string(mode));
  return nullptr;
}
void probe_cleanup(void *inst) { say(std::string("cleanup ") + static_cast<Probe *>(inst)->name); }
HostError probe_new_time(void *inst, HostFrame frame, HostTime) {
  Probe *p = static_cast<Probe *>(inst);
  say(std::string("newTime ") + p->name + " " + std::to_string(frame));
  // A shader whose count is 13 refuses the frame, to test the host's message.
  return p->count == 13 ? "Unlucky frame." : nullptr;
}
// The first letter of the name tells the filters ("filter1", "filter2") from "shader" and
// "object", so a new kind starting with f would also get 15.
unsigned probe_flags(void *inst) { return static_cast<Probe *>(inst)->name[0] == 'f' ? 15u : 1u; }
void probe_shade(void *, struct LWShaderAccess *) {}
void probe_filter(void *, const struct LWPixelAccess *) {}
void probe_draw(void *, const HostCustomObjAccess *) {}

// Stores the kind string itself as priv, without copying it, so it must outlive the handler. The
// string literals passed here do, and the cast from const is harmless because kind_of only reads
// them.
void fill(LWInstanceFuncs *inst, LWRenderFuncs *rend, const char *kind) {
  inst->priv = const_cast<char *>(kind);
  inst->create = probe_create;
  inst->destroy = probe_destroy;
  inst->copy = probe_copy;
  inst->load = probe_load;
  inst->save = probe_save;
  inst->descln = probe_descln;
  rend->init = probe_init;
  rend->cleanup = probe_cleanup;
  rend->newTime = probe_new_time;
}

int object_activate(int version, HostGlobalFunc global, void *local, void *) noexcept {
  // Tested before local is cast, since the record's layout is only known for this version. A
  // refusal leaves g_global and the record untouched.
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  g_global = global;
  auto *h = static_cast<HostCustomObjHandler *>(local);
  fill(h->inst, h->rend, "object");
  h->evaluate = probe_draw;
  h->flags = probe_flags;
  return HOST_AFUNC_OK;
}

int shader_activate(int version, HostGlobalFunc global, void *local, void *) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  g_global = global;
  auto *h = static_cast<HostShaderHandler *>(local);
  fill(h->inst, h->rend, "shader");
  h->evaluate = probe_shade;
  h->flags = probe_flags;
  return HOST_AFUNC_OK;
}

// N only selects the kind string. Each instantiation is a function of its own, so the two filters
// can be told apart in the log.
template <int N>
int filter_activate(int version, HostGlobalFunc global, void *local, void *) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  g_global = global;
  auto *h = static_cast<HostPixelFilterHandler *>(local);
  fill(h->inst, h->rend, N == 1 ? "filter1" : "filter2");
  h->evaluate = probe_filter;
  h->flags = probe_flags;
  return HOST_AFUNC_OK;
}

// The shader's panel: a whole number, a number and a pop-up.
const HostXPanelControl kControls[] = {
    {1, "Count", "integer"}, {2, "Gain", "float"}, {3, "Mode", "iPopChoice"}, {0, nullptr, nullptr}};
// The ids match those in kControls, but the pop-up's value is declared a plain integer, which is
// why mode is an int32_t.
const HostXPanelData kData[] = {
    {1, "Count", "integer"}, {2, "Gain", "float"}, {3, "Mode", "integer"}, {0, nullptr, nullptr}};
const char *const kModes[] = {"Off", "On", nullptr};

// Hands out the address of the live field, so the field types must agree with kData: int32_t for
// ids 1 and 3, double for id 2. An unknown id gives null.
void *panel_get(void *inst, unsigned id) {
  Probe *p = static_cast<Probe *>(inst);
  if (id == 1) return &p->count;
  if (id == 2) return &p->gain;
  if (id == 3) return &p->mode;
  return nullptr;
}
// Logs the id before looking at it, so an unknown id still shows in the log but changes no field.
int panel_set(void *inst, unsigned id, void *value) {
  Probe *p = static_cast<Probe *>(inst);
  say(std::string("set ") + std::to_string(id));
  if (id == 1) p->count = *static_cast<int32_t *>(value);
  if (id == 2) p->gain = *static_cast<double *>(value);
  if (id == 3) p->mode = *static_cast<int32_t *>(value);
  return 1;
}
void panel_gone(void *) { say("panel closed"); }

int shader_ui_activate(int version, HostGlobalFunc global, void *local, void *) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  g_global = global;
  auto *xp = static_cast<HostXPanelFuncs *>(global("LWXPanel", HOST_GLOBAL_TRANSIENT));
  // Both failure returns come before the interface record is written, so a failed activation
  // leaves it as the host passed it.
  if (!xp) return HOST_AFUNC_BADGLOBAL;
  auto *ui = static_cast<HostInterfaceRecord *>(local);
  HostXPanelID panel = xp->create(HOST_XPANEL_VIEW, kControls);
  if (!panel) return HOST_AFUNC_BADGLOBAL;
  xp->describe(panel, kData, panel_get, panel_set);
  HostXPanelHint hints[3] = {};
  hints[0].tag = HOST_XH_STRLIST;
  hints[0].id = 3;
  hints[0].strings = kModes;
  hints[1].tag = HOST_XH_DESTROYNOTIFY;
  // The hint stores a function pointer without parameters, so the callback has to be cast to fit.
  hints[1].func = reinterpret_cast<void (*)(void)>(panel_gone);
  hints[2].tag = HOST_XH_END;
  xp->hint(panel, hints);
  xp->viewInst(panel, ui->inst);
  xp->setUserData(panel, ui->inst);
  ui->panel = panel;
  ui->options = nullptr;
  ui->command = nullptr;
  say("panel opened");
  return HOST_AFUNC_OK;
}

// Nothing is allocated behind this non-null value, so probe_stop has nothing to release.
void *probe_start() { return reinterpret_cast<void *>(uintptr_t{4}); }
void probe_stop(void *) {}

// Probe_Shader is listed twice under one name, once for its handler and once for its panel. The
// all-null record ends the table.
const HostServerRecord kServers[] = {
    {HOST_CLASS_SHADER_HANDLER, "Probe_Shader", shader_activate, nullptr},
    {HOST_CLASS_SHADER_INTERFACE, "Probe_Shader", shader_ui_activate, nullptr},
    {HOST_CLASS_PIXELFILTER_HANDLER, "Probe_Filter1", filter_activate<1>, nullptr},
    {HOST_CLASS_PIXELFILTER_HANDLER, "Probe_Filter2", filter_activate<2>, nullptr},
    {HOST_CLASS_CUSTOMOBJ_HANDLER, "Probe_Object", object_activate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" {
// C linkage and default visibility keep the symbol findable by its plain name, even when the
// module is built with hidden symbols.
__attribute__((visibility("default"))) HostModuleDescriptor _mod_descrip = {
    HOST_MODULE_SYNC, HOST_MODULE_VERSION, HOST_MODULE_MACHINE, probe_start, probe_stop, kServers};
}
