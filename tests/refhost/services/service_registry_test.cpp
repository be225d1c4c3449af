/*
 * Looks services up by name in the process-wide registry, including while one is switched off, and
 * reads the host version from the product word. Because the registry outlives each test, both
 * tests undo what they changed.
 */
#include "refhost/services/service_registry.h"

#include <gtest/gtest.h>

#include "host/host_values.h"
#include "host/service_names.h"

namespace {

TEST(ServiceRegistry, AnswersRegisteredServicesAndNullForUnknownOrDisabled) {
  auto &registry = refhost::ServiceRegistry::instance();
  int record = 0;
  registry.add("Test Service", &record);
  EXPECT_EQ(refhost::global_lookup("Test Service", 0), &record);
  EXPECT_EQ(refhost::global_lookup("No Such Service", 0), nullptr);
  registry.set_enabled("Test Service", false);
  EXPECT_EQ(refhost::global_lookup("Test Service", 0), nullptr);
  registry.set_enabled("Test Service", true);
  EXPECT_EQ(refhost::global_lookup("Test Service", 0), &record);
  // The registry holds the address of a local variable, which must be gone from it before the test
  // returns.
  registry.remove("Test Service");
}

TEST(ServiceRegistry, ProductWordCarriesTheMajorVersionInBits20To23) {
  auto &registry = refhost::ServiceRegistry::instance();
  const uint32_t saved = registry.product_word();
  for (int major : {6, 7, 8, 11}) {
    registry.set_host_major(major);
    // The answer here is the word itself carried in a pointer, so it is converted and not
    // dereferenced.
    auto word = reinterpret_cast<uintptr_t>(refhost::global_lookup(HOST_PRODUCTINFO, 0));
    EXPECT_EQ(HOST_PRODUCT_MAJOR(word), major);
  }
  registry.set_product_word(saved);
}

}  // namespace
