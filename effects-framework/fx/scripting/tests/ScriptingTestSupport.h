// Small helpers for tests that run scripts in a real JavaScriptCore context: a host whose error
// handler records every script error, and typed reads of evaluation results.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::testing {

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

  std::vector<std::string> errors_;
  std::shared_ptr<IScriptingHost> host_;
  std::unique_ptr<IScriptingContext> context_;
};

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

inline std::shared_ptr<IScriptingObject> asObject(const ScriptingValue& value) {
  return scriptObjectOf(value);
}

}  // namespace plimo::fx::testing
