/*
 * Drives the module loader through refusal, start, activation and unloading. Modules with one
 * defect each must be refused with a message that starts with their path, and a counting module
 * records the calls it receives so that the tests can read them back through dlsym. The last test
 * loads the real module and checks its descriptor, token and server list.
 */
#include "refhost/loader/module_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "refhost/services/service_registry.h"

namespace {

const std::string kTestModules = ZEL_TEST_MODULE_DIR;

// Must keep the same members in the same order as the struct in the counting module: dlsym yields
// an untyped address, so no compiler or linker check would catch a difference.
struct TestModuleCalls {
  int start_calls, stop_calls, activate_calls, last_version;
  void *stop_token;
  HostGlobalFunc last_global;
  void *last_local, *last_server_data;
};

// What the counting module saw; the module is opened a second time (which
// shares the loader's copy) to ask it.
TestModuleCalls counting_calls(const std::string &path) {
  // RTLD_NOLOAD succeeds only if the module is already in memory, so this cannot bring in a fresh
  // copy with zeroed counters. If it is not loaded, the caller gets an all-zero record. The
  // dlclose below gives back only the reference taken here.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) return {};
  auto calls = reinterpret_cast<TestModuleCalls (*)()>(dlsym(handle, "test_module_calls"));
  TestModuleCalls result = calls ? calls() : TestModuleCalls{};
  dlclose(handle);
  return result;
}

std::string load_error(const std::string &path) {
  try {
    refhost::LoadedModule module(path);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "";
}

TEST(ModuleLoader, RefusesBadModulesNamingTheFileAndTheProblem) {
  struct Case {
    std::string path;
    std::string error;
  };
  // The CMakeLists.txt row names a file that exists but is no shared object, so it must fail in
  // the same way as the missing file.
  const Case cases[] = {
      {kTestModules + "/no_such_module.so", ": cannot load the module:"},
      {kTestModules + "/bad_sync.so", ": synchronisation word 0x19941204, expected 0x04121994"},
      {kTestModules + "/bad_version.so", ": descriptor version 2, expected 3"},
      {kTestModules + "/bad_machine.so", ": machine type 0x00000200, expected 0x00000300"},
      {kTestModules + "/no_descriptor.so", ": no exported symbol _mod_descrip"},
      {std::string(ZEL_SOURCE_DIR) + "/CMakeLists.txt", ": cannot load the module:"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(load_error(c.path).rfind(c.path + c.error, 0), 0u)
        << "expected: " << c.path + c.error << "\ngot: " << load_error(c.path);
  }
}

TEST(ModuleLoader, StartsOnceActivatesWithTheLookupAndTokenAndStopsOnUnload) {
  const std::string path = kTestModules + "/counting.so";
  {
    refhost::LoadedModule module(path);
    // The module's table has three records and a null record that ends it; the end marker must not
    // be counted.
    ASSERT_EQ(module.servers().size(), 3u);
    EXPECT_EQ(module.servers()[0].className, "ShaderHandler");
    EXPECT_EQ(module.servers()[1].name, "TestFilter");
    EXPECT_NE(module.find("PixelFilterHandler", "TestFilter"), nullptr);
    EXPECT_EQ(module.find("PixelFilterHandler", "TestShader"), nullptr);
    EXPECT_EQ(module.server_data(), reinterpret_cast<void *>(0x5EED));

    int local = 0;
    // The handler's own answer comes back unchanged: it accepts version 4 and answers 1 to version
    // 3. Both calls reach it, hence the count of 2 and a last version of 3 below.
    EXPECT_EQ(module.activate("ShaderHandler", "TestShader", 4, &local), 0);
    EXPECT_EQ(module.activate("ShaderHandler", "TestShader", 3, &local), 1);
    const TestModuleCalls calls = counting_calls(path);
    EXPECT_EQ(calls.start_calls, 1);
    EXPECT_EQ(calls.activate_calls, 2);
    EXPECT_EQ(calls.last_version, 3);
    EXPECT_EQ(calls.last_global, &refhost::global_lookup);
    EXPECT_EQ(calls.last_local, &local);
    EXPECT_EQ(calls.last_server_data, reinterpret_cast<void *>(0x5EED));
    EXPECT_EQ(calls.stop_calls, 0);
    EXPECT_THROW(module.activate("ShaderHandler", "Nope", 4, &local), std::runtime_error);

    // Keep the file open past unload to read the stop count.
    void *keep = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(keep, nullptr);
    module.unload();
    // A second unload must do nothing; the stop count of 1 below proves that the stop function is
    // not run again.
    module.unload();
    EXPECT_FALSE(module.loaded());
    EXPECT_THROW(module.activate("ShaderHandler", "TestShader", 4, &local), std::runtime_error);
    // The counters live in the module's own data. Without the handle in keep, the lookup could
    // find nothing loaded after the unload and would report zeros.
    const TestModuleCalls after = counting_calls(path);
    EXPECT_EQ(after.stop_calls, 1);
    EXPECT_EQ(after.stop_token, reinterpret_cast<void *>(0x5EED));
    dlclose(keep);
  }
}

TEST(ModuleLoader, LoadsTheBuiltModule) {
  refhost::LoadedModule module(ZEL_MODULE_PATH);
  ASSERT_NE(module.descriptor(), nullptr);
  EXPECT_EQ(module.descriptor()->sync, HOST_MODULE_SYNC);
  // Module start hands back the constant token 4.
  EXPECT_EQ(module.server_data(), reinterpret_cast<void *>(4));
  // Comparing addresses also shows that no class and name pair occurs twice, since find could
  // return only one of the two entries.
  for (const refhost::ModuleServer &server : module.servers()) {
    EXPECT_FALSE(server.className.empty());
    EXPECT_EQ(server.name.rfind("ZEL_", 0), 0u) << server.name;
    EXPECT_EQ(module.find(server.className, server.name), &server);
  }
}

}  // namespace
