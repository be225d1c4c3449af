/*
 * Checks the custom object handler and its interface the way a host would use them: activate with
 * a record, then drive an instance through the callbacks that activation stored. One test supplies
 * the reference host's services, another a lookup that finds nothing. Handler activation also
 * fills the global sorvik_services, which the tests read directly.
 */
#include "module/sorvik_servers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/custom_obj_access.h"
#include "host/module_descriptor.h"
#include "module/server_table.h"
#include "tests/extralight/sorvik_test_host.h"

namespace {

using zeltest::SorvikHost;

template <typename T>
T patterned() {
  T record;
  // Nonzero bytes make a write of null or zero visible as well.
  std::memset(&record, 0xA5, sizeof(record));
  return record;
}

class SorvikServers : public SorvikHost {};

TEST_F(SorvikServers, WrongVersionReturnsOneAndTouchesNothing) {
  for (int version : {3, 5}) {
    SCOPED_TRACE(version);
    auto handler = patterned<HostCustomObjHandler>();
    const auto before = handler;
    EXPECT_EQ(sorvik_handler_activate(version, refhost::global_lookup, &handler, nullptr),
              HOST_AFUNC_BADVERSION);
    EXPECT_EQ(std::memcmp(&handler, &before, sizeof handler), 0);
    auto record = patterned<HostInterfaceRecord>();
    const auto rbefore = record;
    EXPECT_EQ(sorvik_interface_activate(version, refhost::global_lookup, &record, nullptr),
              HOST_AFUNC_BADVERSION);
    EXPECT_EQ(std::memcmp(&record, &rbefore, sizeof record), 0);
  }
}

TEST_F(SorvikServers, TheHandlerFillsWhatTheHostSupplied) {
  LWInstanceFuncs inst{};
  inst.priv = reinterpret_cast<void *>(0x1234);
  LWRenderFuncs rend{};
  HostItemFuncs items{};
  HostCustomObjHandler full{&inst, &items, &rend, nullptr, nullptr};
  ASSERT_EQ(sorvik_handler_activate(4, refhost::global_lookup, &full, reinterpret_cast<void *>(4)),
            HOST_AFUNC_OK);
  EXPECT_EQ(inst.priv, reinterpret_cast<void *>(0x1234));  // left as the host set it
  EXPECT_TRUE(inst.create && inst.destroy && inst.copy && inst.load && inst.save && inst.descln);
  EXPECT_TRUE(rend.init && rend.cleanup && rend.newTime);
  ASSERT_TRUE(items.useItems && items.changeID);
  // Called with a null instance and expected to return null, so useItems must not read through its
  // argument.
  EXPECT_EQ(items.useItems(nullptr), nullptr);
  ASSERT_NE(full.evaluate, nullptr);
  ASSERT_NE(full.flags, nullptr);
  EXPECT_EQ(full.flags(nullptr), 0u);
  EXPECT_NE(sorvik_services.vparm_funcs, nullptr);
  EXPECT_NE(sorvik_services.render_memory, nullptr);
  // Without item and render records only the rest is written.
  LWInstanceFuncs inst2{};
  // item and rend are optional: activation has to test them for null before writing through them,
  // while inst is filled in both cases.
  HostCustomObjHandler bare{&inst2, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(sorvik_handler_activate(4, refhost::global_lookup, &bare, nullptr), HOST_AFUNC_OK);
  EXPECT_EQ(bare.item, nullptr);
  EXPECT_EQ(bare.rend, nullptr);
  EXPECT_NE(inst2.create, nullptr);
  // An instance describes itself.
  HostError error = nullptr;
  void *instance = inst.create(inst.priv, nullptr, &error);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(std::string(inst.descln(instance)), "ZEL_Sorvik Ver.1.01");
  inst.destroy(instance);
}

// A handler activated without any host service still works: every missing
// service is skipped.
TEST_F(SorvikServers, MissingServicesAreNotAnError) {
  // A lambda without captures converts to the plain function pointer that activation expects. It
  // reports each requested service as absent.
  HostGlobalFunc none = [](const char *, int) -> void * { return nullptr; };
  LWInstanceFuncs inst{};
  LWRenderFuncs rend{};
  HostCustomObjHandler handler{&inst, nullptr, &rend, nullptr, nullptr};
  ASSERT_EQ(sorvik_handler_activate(4, none, &handler, nullptr), HOST_AFUNC_OK);
  // sorvik_services is global, so a failed lookup has to end up as null here; otherwise a pointer
  // from an earlier activation would remain.
  EXPECT_EQ(sorvik_services.item_info, nullptr);
  HostError error = nullptr;
  void *instance = inst.create(nullptr, reinterpret_cast<void *>(3), &error);
  ASSERT_NE(instance, nullptr);
  // Null from init and newTime means no error. evaluate runs after cleanup below, so it has to
  // cope with both a zeroed access record and a render that has ended.
  EXPECT_EQ(rend.init(instance, 1), nullptr);
  EXPECT_EQ(rend.newTime(instance, 1, 0.0), nullptr);
  rend.cleanup(instance);
  HostCustomObjAccess access{};
  handler.evaluate(instance, &access);
  HostInterfaceRecord record{};
  record.inst = instance;
  // The interface is stricter than the handler: the same empty lookup gives HOST_AFUNC_BADGLOBAL
  // here.
  EXPECT_EQ(sorvik_interface_activate(4, none, &record, nullptr), HOST_AFUNC_BADGLOBAL);
  inst.destroy(instance);
}

TEST_F(SorvikServers, TheTableListsSevenServersWithTheCustomObjectLast) {
  // The table ends with an entry whose className is null. Indices 5 and 6 are fixed below, so
  // inserting a server ahead of them breaks this test.
  int n = 0;
  while (zel_server_table[n].className) ++n;
  ASSERT_EQ(n, 7);
  EXPECT_STREQ(zel_server_table[5].className, "CustomObjHandler");
  EXPECT_STREQ(zel_server_table[5].name, "ZEL_Sorvik");
  EXPECT_EQ(zel_server_table[5].activate, &sorvik_handler_activate);
  EXPECT_STREQ(zel_server_table[6].className, "CustomObjInterface");
  EXPECT_STREQ(zel_server_table[6].name, "ZEL_Sorvik");
  EXPECT_EQ(zel_server_table[6].activate, &sorvik_interface_activate);
  EXPECT_EQ(zel_server_table[6].tags, nullptr);
}

}  // namespace
