// Locale modules made while Java sets the identifier from its own thread: each reads one whole
// identifier, never a torn one.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/DeviceLocaleService.h"
#include "effects-framework/fx/scripting/modules/locale/LocaleModule.h"

namespace plimo::fx::testing {
namespace {

namespace locale_module = scripting::api::locale_module;

TEST(LocaleModuleRaceTest, ModulesMadeWhileJavaSetsTheLocaleReadWholeIdentifiers) {
  auto service = std::make_shared<services::DeviceLocaleService>();
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  std::atomic<bool> stop{false};
  std::thread java([&] {
    for (int i = 0; !stop; ++i) service->setDeviceLocaleIdentifier(i % 2 == 0 ? a : b);
  });
  auto factory = locale_module::createLocaleModuleFactory(
      versioning::Version(versioning::VersionNumber{1, 0}), service);
  for (int load = 0; load < 2000; ++load) {
    auto module = factory->create();
    const std::string& seen = static_cast<locale_module::LocaleModule&>(*module).deviceLocale();
    ASSERT_TRUE(seen.empty() || seen == a || seen == b) << seen;
  }
  stop = true;
  java.join();
}

}  // namespace
}  // namespace plimo::fx::testing
