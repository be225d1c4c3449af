/*
 * Runs the module's two activation functions against the reference host and checks what they write
 * into the caller's records, which services they look up and what they return. The handler
 * activation fills function pointers that the host then calls, while the interface activation
 * takes an instance made through the handler and builds its panel. Both get services through the
 * global lookup, which is backed by one shared registry, so a test has to switch services off or
 * clear the lookup log before the call it wants to observe. The last checks compare the server
 * table's first entries with these same two functions.
 */
#include "module/shader_servers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/service_names.h"
#include "services/host_services.h"
#include "module/server_table.h"
#include "refhost/panel/panel.h"
#include "refhost/services/service_registry.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;

class ShaderServers : public VireonHost {};

// A record filled with a byte pattern, to see whether anything was written.
template <typename T>
T patterned() {
  // The record is left uninitialised and then filled byte by byte, so T has to be a plain struct
  // that memset may overwrite.
  T record;
  std::memset(&record, 0xA5, sizeof(record));
  return record;
}

TEST_F(ShaderServers, WrongVersionReturnsOneAndTouchesNothing) {
  // 3 and 5 lie directly on either side of 4, the version the other tests activate with, so
  // neither an older nor a newer host is accepted.
  for (int version : {3, 5}) {
    SCOPED_TRACE(version);
    auto handler = patterned<HostShaderHandler>();
    auto before = handler;
    EXPECT_EQ(shader_handler_activate(version, refhost::global_lookup, &handler, nullptr),
              HOST_AFUNC_BADVERSION);
    EXPECT_EQ(std::memcmp(&handler, &before, sizeof(handler)), 0);

    auto record = patterned<HostInterfaceRecord>();
    auto record_before = record;
    EXPECT_EQ(shader_interface_activate(version, refhost::global_lookup, &record, nullptr),
              HOST_AFUNC_BADVERSION);
    EXPECT_EQ(std::memcmp(&record, &record_before, sizeof(record)), 0);
  }
}

TEST_F(ShaderServers, HandlerFillsItsFunctionsAndLeavesPrivateDataAndItemsAlone) {
  LWInstanceFuncs inst{};
  // A marker address that is compared but not dereferenced. It shows that activation leaves the
  // host's own pointer in place.
  inst.priv = reinterpret_cast<void *>(0x1234);
  LWRenderFuncs rend{};
  // Zeroed first, so the null checks below show that activation wrote no item callbacks.
  HostItemFuncs items{};
  HostShaderHandler handler{&inst, &items, &rend, nullptr, nullptr};
  ASSERT_EQ(shader_handler_activate(4, refhost::global_lookup, &handler, nullptr), HOST_AFUNC_OK);
  EXPECT_EQ(inst.priv, reinterpret_cast<void *>(0x1234));
  EXPECT_NE(inst.create, nullptr);
  EXPECT_NE(inst.destroy, nullptr);
  EXPECT_NE(inst.copy, nullptr);
  EXPECT_NE(inst.load, nullptr);
  EXPECT_NE(inst.save, nullptr);
  EXPECT_NE(inst.descln, nullptr);
  EXPECT_NE(rend.init, nullptr);
  EXPECT_NE(rend.cleanup, nullptr);
  EXPECT_NE(rend.newTime, nullptr);
  EXPECT_NE(handler.evaluate, nullptr);
  ASSERT_NE(handler.flags, nullptr);
  // 0x7FE has bits 1 to 10 set and bit 0 clear. The null argument also requires the flags to be
  // answered without reading an instance.
  EXPECT_EQ(handler.flags(nullptr), 0x7FEu);
  EXPECT_EQ(items.useItems, nullptr);
  EXPECT_EQ(items.changeID, nullptr);
  EXPECT_EQ(handler.item, &items);
}

TEST_F(ShaderServers, HandlerAcquiresTheHandlerSetThenThePanelSetInOrder) {
  refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
  // Drops earlier lookups, so the log compared below starts with this activation.
  registry.clear_lookups();
  ASSERT_EQ(activate_handler(), HOST_AFUNC_OK);
  // Order and repeats both count in the comparison. HOST_XPANEL and HOST_INSTUPDATE, for example,
  // occur twice because each set looks them up for itself, so reusing the first result would
  // change the log and fail here.
  const std::vector<std::string> expected = {
      HOST_SCENEINFO,     HOST_IMAGEUTIL,     HOST_IMAGELIST,     HOST_ITEMINFO,
      HOST_LIGHTINFO,     HOST_OBJECTINFO,    HOST_SURFACEFUNCS,  HOST_CHANNELGROUPS,
      HOST_VPARMFUNCS,    HOST_DIRINFO,       HOST_MTUTIL,        HOST_TEXTUREFUNCS,
      HOST_TXTREDITOR,    HOST_CHANNELINFO,   HOST_INSTUPDATE,    HOST_XPANEL,
      HOST_PANELSERVICES, HOST_RENDERMEMORY,  HOST_GLOBALMEMORY,  HOST_MERVO,
      HOST_LIGHTPASSES,   HOST_RAYEFFECTS,    HOST_PRODUCTINFO,   HOST_SYSTEMID,
      HOST_COLORPICKER,   HOST_INSTUPDATE,    HOST_XPANEL,        HOST_VPARMFUNCS,
      HOST_SCENEOBJECTS,  HOST_TXTREDITOR,    HOST_TEXTUREFUNCS,  HOST_SURFACEFUNCS,
      HOST_ITEMINFO,      HOST_STATEQUERY,    HOST_OBJECTINFO,    HOST_LIGHTINFO,
      HOST_SURFEDFUNCS,   HOST_CHANNELINFO,   HOST_CHANNELGROUPS,
  };
  EXPECT_EQ(registry.lookups(), expected);
}

TEST_F(ShaderServers, HandlerSucceedsWithEveryServiceMissing) {
  refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
  // Switched off before activation, since that is when the lookups happen.
  for (const char *name : {HOST_VPARMFUNCS, HOST_TEXTUREFUNCS, HOST_CHANNELGROUPS,
                           HOST_SURFACEFUNCS, HOST_GLOBALMEMORY, HOST_XPANEL})
    registry.set_enabled(name, false);
  EXPECT_EQ(activate_handler(), HOST_AFUNC_OK);
  ShaderInstance *inst = create();
  ASSERT_NE(inst, nullptr);
  // The parameter has no host handle here, but its value array still holds the starting value, so
  // an instance is usable without the envelope service.
  EXPECT_EQ(inst->edge_width.handle, nullptr);
  EXPECT_DOUBLE_EQ(inst->maximum_distance.value[0], 100.0);
}

struct MissingPanelService {
  const char *name;
};

// Each parameter names one service to switch off while the others stay as the fixture set them, so
// a failure points at that service.
class InterfaceWithout : public VireonHost,
                         public ::testing::WithParamInterface<MissingPanelService> {};

TEST_P(InterfaceWithout, ReturnsTwo) {
  refhost::ServiceRegistry::instance().set_enabled(GetParam().name, false);
  ShaderInstance *inst = create();
  HostInterfaceRecord record{};
  record.inst = inst;
  EXPECT_EQ(shader_interface_activate(4, refhost::global_lookup, &record, nullptr),
            HOST_AFUNC_BADGLOBAL);
  // The record started zeroed, so a null panel means the failed activation handed nothing to the
  // host.
  EXPECT_EQ(record.panel, nullptr);
}

INSTANTIATE_TEST_SUITE_P(RequiredServices, InterfaceWithout,
                         ::testing::Values(MissingPanelService{HOST_XPANEL},
                                           MissingPanelService{HOST_INSTUPDATE}));

TEST_F(ShaderServers, InterfaceBuildsThePanelForTheHostsInstance) {
  ShaderInstance *inst = create();
  HostInterfaceRecord record{};
  record.inst = inst;
  // Markers that must be gone afterwards. The address 0x1 cannot be called, so a host that still
  // found it here would crash.
  record.options = reinterpret_cast<HostError (*)(void *)>(0x1);
  record.command = "x";
  ASSERT_EQ(shader_interface_activate(4, refhost::global_lookup, &record, nullptr), HOST_AFUNC_OK);
  ASSERT_NE(record.panel, nullptr);
  EXPECT_EQ(record.options, nullptr);
  EXPECT_EQ(record.command, nullptr);
  refhost::Panel &panel = refhost::Panel::from(record.panel);
  // Both pointers must be the host's instance itself, so that edits in the panel reach the object
  // the host renders and saves.
  EXPECT_EQ(panel.instance(), inst);
  EXPECT_EQ(panel.user_data(), inst);
  EXPECT_EQ(panel.title(), "Vireon");
}

TEST(ServerTable, StartsWithTheShaderHandlerAndInterface) {
  // Handler and interface share one server name and differ by class name, so a rename has to
  // change both entries.
  EXPECT_STREQ(zel_server_table[0].className, "ShaderHandler");
  EXPECT_STREQ(zel_server_table[0].name, "ZEL_Vireon");
  EXPECT_EQ(zel_server_table[0].activate, &shader_handler_activate);
  EXPECT_EQ(zel_server_table[0].tags, nullptr);
  EXPECT_STREQ(zel_server_table[1].className, "ShaderInterface");
  EXPECT_STREQ(zel_server_table[1].name, "ZEL_Vireon");
  EXPECT_EQ(zel_server_table[1].activate, &shader_interface_activate);
}

}  // namespace

namespace {

TEST_F(ShaderServers, HandlerAloneLeavesThePanelSideServicesAvailable) {
  // This global outlives a single test. Clearing it proves that the pointers below come from the
  // handler activation alone, without the interface having been activated.
  shader_panel_services = {};
  ASSERT_EQ(activate_handler(), HOST_AFUNC_OK);
  EXPECT_NE(shader_panel_services.xpanel, nullptr);
  EXPECT_NE(shader_panel_services.texture_funcs, nullptr);
  EXPECT_NE(shader_panel_services.txtr_editor, nullptr);
  EXPECT_NE(shader_panel_services.inst_update, nullptr);
}

}  // namespace
