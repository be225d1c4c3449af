/*
 * Reads the module's exported descriptor through its C symbol, checks its constants, then pairs
 * start with shutdown, which gets back the token start returned.
 */
#include "host/module_descriptor.h"

#include <gtest/gtest.h>

extern "C" HostModuleDescriptor _mod_descrip;

TEST(ModuleDescriptor, CarriesTheHostsSynchronisationWordVersionAndMachine) {
  EXPECT_EQ(_mod_descrip.sync, 0x04121994u);
  EXPECT_EQ(_mod_descrip.version, 3u);
  EXPECT_EQ(_mod_descrip.machine, 0x300u);
  ASSERT_NE(_mod_descrip.servers, nullptr);
}

TEST(ModuleDescriptor, StartReturnsTheSameTokenEveryTime) {
  void *first = _mod_descrip.start();
  EXPECT_EQ(first, reinterpret_cast<void *>(4));
  EXPECT_EQ(_mod_descrip.start(), first);
  _mod_descrip.shutdown(first);
}
