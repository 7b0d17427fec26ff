// The Locale script module over the real locale service, which Java sets from threads of its
// own: a module reads the identifier once, when the effect's scripts start.
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/DeviceLocaleService.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"

namespace plimo::fx::testing {
namespace {

class LocaleModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    manifest_.locale = true;
    services_->localeService = locale_;
  }
  void setFromJavaThread(const std::string& identifier) {
    std::thread java([&] { locale_->setDeviceLocaleIdentifier(identifier); });
    java.join();
  }

  std::shared_ptr<services::DeviceLocaleService> locale_ =
      std::make_shared<services::DeviceLocaleService>();
};

TEST_F(LocaleModuleTest, TheIdentifierOfTheEffectsStartHoldsUntilTheNextLoad) {
  start("var L = require('Locale');");
  EXPECT_EQ(execString("'[' + L.fromDevice + ']'"), "[]") << "nothing set yet";
  setFromJavaThread("fr_CA");
  tickAt(1);
  EXPECT_EQ(execString("L.fromDevice"), "");
  start("var L = require('Locale');");
  EXPECT_EQ(execString("L.fromDevice"), "fr_CA");
  setFromJavaThread("ja_JP");
  tickAt(2);
  EXPECT_EQ(execString("L.fromDevice"), "fr_CA");
  EXPECT_EQ(errorOf("L.fromDevice = 'en'"),
            "fromDevice error: Attempting to set a read-only property: fromDevice");
}

}  // namespace
}  // namespace plimo::fx::testing
