// The fixture of the document modules' tests: an executor over the engine's module list whose
// document is read by the real reader from a small JSON text, whose document events go to a spy
// and whose viewport is a fake; scripts run in the real JavaScriptCore context and frames tick at
// hand-set times.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"
#include "testing/effects/DocumentEventsSpy.h"
#include "testing/effects/FakeViewport.h"
#include "wemble/json.h"

namespace plimo::fx::testing {

class DocumentModuleTest : public ScriptingTest {
 protected:
  // `body` is the document's "children" list without its brackets.
  void load(const std::string& body,
            std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt) {
    RecordingLogger readerLog;
    const std::string text =
        R"({"modelName": "document", "version": 16, "children": [)" + body + "]}";
    document_ = std::shared_ptr<model::Document>(
        model::deserialiseDocument(readerLog, wemble::parseJson(text)).release());
    EXPECT_TRUE(readerLog.lines.empty()) << readerLog.lines.front();
    startExecutorOn(document_, spy_, viewport_,
                    "var A = require('Animation'); var S = A.samplers;"
                    "var R = require('Reactive'); var Scene = require('Scene');"
                    "var M = require('Materials'); var T = require('Textures');"
                    "function errorOf(f) {"
                    "  try { f(); return 'no error'; } catch (e) {"
                    "    return typeof e === 'string' ? e : String(e.message);"
                    "  }"
                    "}",
                    features);
  }
  // The text of the error the statement throws, or "no error".
  std::string errorOf(const std::string& statement) {
    return execString("errorOf(function () { " + statement + "; })");
  }
  // Reports of that operation since the last clear.
  size_t reports(const std::string& name) const {
    size_t count = 0;
    for (const auto& event : spy_.events()) count += event.name == name ? 1 : 0;
    return count;
  }

  std::shared_ptr<model::Document> document_;
  fxtest::DocumentEventsSpy spy_;
  std::shared_ptr<fxtest::FakeViewport> viewport_ = std::make_shared<fxtest::FakeViewport>();
};

inline manifest::ScriptApiFeatureFlags featureByte(size_t index) {
  manifest::ScriptApiFeatureFlags flags;
  flags.flags[index] = 1;
  return flags;
}

}  // namespace plimo::fx::testing
