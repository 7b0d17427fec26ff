// Small helpers for tests that run scripts in a real JavaScriptCore context: a host whose error
// handler records every script error, typed reads of evaluation results, and a script executor
// over a chosen module list that tests tick at frame times they set and whose garbage they
// collect on demand.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::testing {

// Keeps every line as "<level>:<text>".
class RecordingLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel level, const char* format, ...) override {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    lines.push_back(std::to_string(static_cast<int>(level)) + ":" + text);
  }
  std::vector<std::string> lines;
};

class ScriptingTest : public ::testing::Test {
 protected:
  ScriptingTest()
      : host_(std::make_shared<jsc::ScriptingHost>(
            [this](ScriptingException error) { errors_.push_back(error.what()); })),
        context_(host_->createContext()) {}

  // Evaluates and fails the test on a script error.
  ScriptingValue run(const std::string& source) {
    const size_t before = errors_.size();
    ScriptingValue result = context_->evaluate(source, "test.js");
    EXPECT_EQ(errors_.size(), before) << "script error: " << errors_.back();
    return result;
  }
  std::string runString(const std::string& source) {
    ScriptingValue result = run(source);
    const auto* text = std::get_if<std::string>(&result);
    EXPECT_NE(text, nullptr) << "not a string: " << source;
    return text != nullptr ? *text : std::string();
  }
  double runNumber(const std::string& source) {
    ScriptingValue result = run(source);
    const auto* number = std::get_if<double>(&result);
    EXPECT_NE(number, nullptr) << "not a number: " << source;
    return number != nullptr ? *number : 0;
  }
  void setGlobal(const std::string& name, const ScriptingValue& value) {
    context_->getGlobalObject()->setProperty(name, value);
  }

  // Makes an executor whose effect script is `script`, over `modules`, with the manifest's
  // script feature record; its context is where exec* evaluate. Fails the test on script errors
  // of the effect script.
  void startExecutor(const std::string& script,
                     const std::vector<scripting::api::ModuleListEntry>& modules =
                         scripting::api::engineModuleList(),
                     std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt) {
    startExecutorOn(std::make_shared<model::Document>(), documentEvents_, nullptr, script, features,
                    modules);
  }
  // The same over a given document (its script becomes the effect script), document events and
  // viewport.
  void startExecutorOn(std::shared_ptr<model::Document> document,
                       model::IDocumentEvents& documentEvents, std::shared_ptr<IViewport> viewport,
                       const std::string& script,
                       std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt,
                       const std::vector<scripting::api::ModuleListEntry>& modules =
                           scripting::api::engineModuleList()) {
    executor_.reset();
    assets_.scripts["effect.js"] = script;
    auto manifest = std::make_shared<manifest::Manifest>(manifest_);
    manifest->scriptFeatures = features;
    document->script.fileName = "effect.js";
    const size_t before = errors_.size();
    executor_ = std::make_unique<scripting::ScriptExecutor>(
        engineLog_, scriptLog_, manifest, version_, std::move(document), host_.get(), assets_,
        services_, documentEvents, std::move(viewport), clock_, modules);
    EXPECT_EQ(errors_.size(), before) << "script error: " << errors_.back();
  }
  // One frame at `milliseconds` on the frame clock.
  void tickAt(double milliseconds) { tickAtNanoseconds(static_cast<int64_t>(milliseconds * 1e6)); }
  void tickAtNanoseconds(int64_t nanoseconds, const services::EffectDataSnapshot& snapshot = {}) {
    clock_->setNow(nanoseconds);
    UpdateInput input;
    input.frameTime = nanoseconds;
    executor_->update(input, snapshot);
  }
  // One frame carrying the platform's data of that frame.
  void tickAt(double milliseconds, const services::EffectDataSnapshot& snapshot) {
    tickAtNanoseconds(static_cast<int64_t>(milliseconds * 1e6), snapshot);
  }
  // Forces a full collection of the executor's context, so that dropped script objects release
  // their native payloads now.
  void collectGarbage() { executor_->scriptingContext()->collectGarbage(); }
  // Evaluates in the executor's context; a script error is returned as the string
  // "error: <text>" without failing the test.
  ScriptingValue exec(const std::string& source) {
    const size_t before = errors_.size();
    ScriptingValue result = executor_->scriptingContext()->evaluate(source, "test.js");
    if (errors_.size() != before) {
      std::string text = "error: " + errors_.back();
      errors_.resize(before);
      return text;
    }
    return result;
  }
  std::string execString(const std::string& source) {
    ScriptingValue result = exec(source);
    const auto* text = std::get_if<std::string>(&result);
    EXPECT_NE(text, nullptr) << "not a string: " << source;
    return text != nullptr ? *text : std::string();
  }
  double execNumber(const std::string& source) {
    ScriptingValue result = exec(source);
    const auto* number = std::get_if<double>(&result);
    EXPECT_NE(number, nullptr) << "not a number: " << source << " "
                               << (std::holds_alternative<std::string>(result)
                                       ? std::get<std::string>(result)
                                       : std::string());
    return number != nullptr ? *number : 0;
  }
  // The reactive graph's components of that name.
  size_t componentCount(const std::string& name) const {
    size_t count = 0;
    for (const auto& child : executor_->reactiveContext()->graph()->root()->getChildren()) {
      if (child->getName() == name) ++count;
    }
    return count;
  }
  size_t componentCount() const {
    return executor_->reactiveContext()->graph()->root()->getChildren().size();
  }

  std::vector<std::string> errors_;
  std::shared_ptr<IScriptingHost> host_;
  std::unique_ptr<IScriptingContext> context_;

  class Assets : public scripting::IScriptAssetProvider {
   public:
    std::string getScript(const std::string& name) override { return scripts.at(name); }
    std::map<std::string, std::string> scripts;
  };
  RecordingLogger engineLog_;
  RecordingLogger scriptLog_;
  Assets assets_;
  // What the next startExecutor hands the executor; the feature record is its own argument.
  manifest::Manifest manifest_;
  versioning::Version version_ = versioning::Version(versioning::VersionNumber{1, 0});
  std::shared_ptr<services::EffectServiceProvider> services_ =
      std::make_shared<services::EffectServiceProvider>();
  model::DocumentEventsBase documentEvents_;
  std::shared_ptr<platform::TimeProvider> clock_ = std::make_shared<platform::TimeProvider>();
  std::unique_ptr<scripting::ScriptExecutor> executor_;
};

inline std::shared_ptr<IScriptingObject> asObject(const ScriptingValue& value) {
  return scriptObjectOf(value);
}

}  // namespace plimo::fx::testing
