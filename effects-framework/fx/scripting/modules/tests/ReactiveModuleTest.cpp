#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

class ReactiveModuleTest : public ScriptingTest {
 protected:
  void start(std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt) {
    startExecutor(
        "var R = require('Reactive');"
        "function errorOf(f) { try { f(); return 'no error'; } catch (e) { return typeof e === 'string' ? e : e.message; } }",
        scripting::api::engineModuleList(), features);
  }
};

TEST_F(ReactiveModuleTest, Smoke) {
  start();
  exec("var s = R.sum(3, 4).mul(2);");
  EXPECT_EQ(execNumber("s.lastValue"), 0);
  tickAt(0);
  EXPECT_EQ(execNumber("s.lastValue"), 14);
  EXPECT_EQ(execString("errorOf(function () { R.sum(1).lastValue; })"), "x");
  EXPECT_EQ(componentCount(), 5u);
  exec("s = null;");
  collectGarbage();
  tickAt(1);
  EXPECT_EQ(componentCount(), 0u);
}

}  // namespace
}  // namespace plimo::fx::testing
