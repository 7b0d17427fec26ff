// Small helpers of the model tests: a logger that counts calls and a scene-tree walk recorder.
#pragma once

#include <string>
#include <vector>

#include "effects-framework/fx/model/Model.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model::testing {

class CountingLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override { ++calls; }
  int calls = 0;
};

class WalkRecorder : public SceneTreeVisitor {
 public:
  void enter(const SceneObjectBase& o) override { calls.push_back("enter " + o.identifier); }
  void leave(const SceneObjectBase& o) override { calls.push_back("leave " + o.identifier); }
  std::vector<std::string> calls;
};

}  // namespace plimo::fx::model::testing
