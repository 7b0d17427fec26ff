// The fixture of the service and tracking module tests: an executor over the engine's module
// list (or a given one) whose effect script defines errorOf(f), the message f throws or
// "no error", and record(v), which keeps v as JSON text until takeSeen().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {

class ModuleTest : public ScriptingTest {
 protected:
  static constexpr char kPrelude[] =
      "function errorOf(f) {"
      "  try { f(); return 'no error'; } catch (e) {"
      "    var m = typeof e === 'string' ? e : e.message;"
      "    var p = m.indexOf(': ');"
      "    return m.indexOf('Exception in native code') === 0 ? m.substring(p + 2) : m;"
      "  }"
      "}"
      "var seen = [];"
      "function record(v) { seen.push(JSON.stringify(v)); }";

  void start(const std::string& script,
             const std::vector<scripting::api::ModuleListEntry>& modules =
                 scripting::api::engineModuleList()) {
    startExecutor(std::string(kPrelude) + script, modules);
  }
  std::vector<std::string> takeSeen() {
    std::vector<std::string> seen;
    const double count = execNumber("seen.length");
    for (int i = 0; i < count; ++i) seen.push_back(execString("seen[" + std::to_string(i) + "]"));
    exec("seen = [];");
    return seen;
  }
  std::string errorOf(const std::string& statement) {
    return execString("errorOf(function () { " + statement + "; })");
  }
};

// The names of the engine's module list entries whose condition holds, in list order.
inline std::vector<std::string> madeModuleNames(
    const manifest::Manifest& manifest, std::shared_ptr<services::EffectServiceProvider> services) {
  RecordingLogger log;
  model::DocumentEventsBase events;
  scripting::api::ModuleListInputs inputs{manifest,
                                          versioning::Version(versioning::VersionNumber{1, 0}),
                                          std::make_shared<model::Document>(),
                                          events,
                                          std::make_shared<reactive::ReactiveContext>(),
                                          std::make_shared<platform::TimeProvider>(),
                                          log,
                                          nullptr,
                                          std::move(services)};
  std::vector<std::string> names;
  for (const auto& entry : scripting::api::engineModuleList()) {
    if (!entry.condition || entry.condition(inputs)) names.push_back(entry.name);
  }
  return names;
}

}  // namespace plimo::fx::testing
