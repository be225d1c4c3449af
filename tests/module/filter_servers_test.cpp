/*
 * Checks how the two pixel filters present themselves to the host. Their activation functions are
 * called directly with host records, first with versions they must refuse and then with version 4,
 * where the functions they fill in are used to create, describe and destroy an instance. A last
 * test reads the module's server table, through which the host finds these same activation
 * functions.
 */
#include "module/filter_servers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "filters/noise_reduction/nr_filter.h"
#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "module/server_table.h"
#include "tests/filters/filter_test_host.h"

namespace {

using zeltest::FilterHost;

// Fills every byte with 0xA5, so that even a write of zero or a null pointer shows up in a later
// memcmp. T must be a plain record for memset to be allowed.
template <typename T>
T patterned() {
  T record;
  std::memset(&record, 0xA5, sizeof(record));
  return record;
}

class FilterServers : public FilterHost {};

TEST_F(FilterServers, WrongVersionReturnsOneAndTouchesNothing) {
  // 3 and 5 lie on either side of version 4, which the next test activates with, so both older and
  // newer hosts are refused.
  for (int version : {3, 5}) {
    SCOPED_TRACE(version);
    for (HostActivateFunc activate : {&nr_handler_activate, &br_handler_activate}) {
      auto handler = patterned<HostPixelFilterHandler>();
      const auto before = handler;
      EXPECT_EQ(activate(version, global(), &handler, nullptr), HOST_AFUNC_BADVERSION);
      EXPECT_EQ(std::memcmp(&handler, &before, sizeof(handler)), 0);
    }
    // The interface activation fills a different record type, so it cannot share the handler loop
    // above.
    auto record = patterned<HostInterfaceRecord>();
    const auto before = record;
    EXPECT_EQ(nr_interface_activate(version, global(), &record, nullptr), HOST_AFUNC_BADVERSION);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
  }
}

// `flags` is the value the handler's flags function must return, and `description` the exact text
// of a new instance.
struct HandlerCase {
  const char *name;
  HostActivateFunc activate;
  unsigned flags;
  const char *description;
};

TEST_F(FilterServers, HandlersHandCreateTheLookupAndFillTheirFunctions) {
  const HandlerCase cases[] = {
      {"ZEL_NoiseReduction", &nr_handler_activate, 0u, "ZEL_NoiseReduction Ver.1.01"},
      {"ZEL_BufferRecover", &br_handler_activate, 15u, "ZEL_BufferRecover Ver.1.00"},
  };
  for (const HandlerCase &hc : cases) {
    SCOPED_TRACE(hc.name);
    // Cleared for each case; otherwise the pointer set by the noise-reduction case would still be
    // there when the second filter is checked.
    nr_host_global = nullptr;
    // The records start zeroed, so a function found non-null below was set by this activation.
    LWInstanceFuncs inst{};
    LWRenderFuncs rend{};
    HostItemFuncs items{};
    HostPixelFilterHandler handler{&inst, &items, &rend, nullptr, nullptr};
    ASSERT_EQ(hc.activate(4, global(), &handler, reinterpret_cast<void *>(4)), HOST_AFUNC_OK);
    EXPECT_EQ(inst.priv, reinterpret_cast<void *>(global()));
    EXPECT_EQ(inst.destroy, &nr_destroy);  // one destroy for both filters
    ASSERT_NE(inst.create, nullptr);
    EXPECT_NE(inst.copy, nullptr);
    EXPECT_NE(inst.load, nullptr);
    EXPECT_NE(inst.save, nullptr);
    EXPECT_NE(rend.init, nullptr);
    EXPECT_NE(rend.cleanup, nullptr);
    EXPECT_NE(rend.newTime, nullptr);
    EXPECT_NE(handler.evaluate, nullptr);
    // The item functions are expected to stay null although the handler was given a record for
    // them.
    EXPECT_EQ(items.useItems, nullptr);
    EXPECT_EQ(items.changeID, nullptr);
    ASSERT_NE(handler.flags, nullptr);
    EXPECT_EQ(handler.flags(nullptr), hc.flags);
    // Only the noise-reduction handler keeps the lookup module-wide.
    EXPECT_EQ(nr_host_global == global(), hc.activate == &nr_handler_activate);
    HostError error = nullptr;
    // Create gets `priv` just as activation left it, which is how the lookup reaches the new
    // instance.
    void *instance = inst.create(inst.priv, nullptr, &error);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(inst.descln(instance), hc.description);
    inst.destroy(instance);
  }
}

// The positions are fixed: inserting a record before index 4 shifts the entries and fails this
// test. The closing loop runs until a record with a null class name, so the table must end with
// one.
TEST(FilterServerTable, ListsTheFiltersAfterTheShader) {
  const HostServerRecord *t = zel_server_table;
  EXPECT_STREQ(t[2].className, "PixelFilterHandler");
  EXPECT_STREQ(t[2].name, "ZEL_NoiseReduction");
  EXPECT_EQ(t[2].activate, &nr_handler_activate);
  EXPECT_STREQ(t[3].className, "PixelFilterInterface");
  EXPECT_STREQ(t[3].name, "ZEL_NoiseReduction");
  EXPECT_EQ(t[3].activate, &nr_interface_activate);
  EXPECT_STREQ(t[4].className, "PixelFilterHandler");
  EXPECT_STREQ(t[4].name, "ZEL_BufferRecover");
  EXPECT_EQ(t[4].activate, &br_handler_activate);
  EXPECT_EQ(t[4].tags, nullptr);
  // The buffer-recover filter has no interface server.
  for (const HostServerRecord *r = t; r->className; ++r)
    EXPECT_FALSE(std::strcmp(r->className, "PixelFilterInterface") == 0 &&
                 std::strcmp(r->name, "ZEL_BufferRecover") == 0);
}

}  // namespace
