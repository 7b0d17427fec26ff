// Records every GL call the renderer makes through its GL call layer (name, arguments, result)
// while alive, for tests that check which GL calls a renderer operation issues.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects-framework/renderer/gl/GlCall.h"

namespace testsupport {

using plimo::renderer::gl::GlCallArg;

struct RecordedGlCall {
  std::string name;
  std::vector<GlCallArg> args;
  int64_t result = 0;
  std::vector<float> values;

  // Argument i as an integer, a float, a pointer or a text; fails the test on another kind.
  int64_t intArg(size_t i) const;
  double floatArg(size_t i) const;
  const void* pointerArg(size_t i) const;
  std::string textArg(size_t i) const;
};

// Installed from construction to destruction; restores the listener it replaced.
// Requires: the GL thread.
class GlRecorder : public plimo::renderer::gl::GlCallListener {
 public:
  GlRecorder();
  ~GlRecorder();
  GlRecorder(const GlRecorder&) = delete;
  GlRecorder& operator=(const GlRecorder&) = delete;

  void onGlCall(const plimo::renderer::gl::GlCallRecord& call) override;

  const std::vector<RecordedGlCall>& calls() const { return calls_; }
  // The names of the recorded calls, in order.
  std::vector<std::string> names() const;
  // The recorded calls of one entry point, in order.
  std::vector<RecordedGlCall> callsOf(const std::string& name) const;
  size_t count(const std::string& name) const;
  void clear() { calls_.clear(); }

 private:
  plimo::renderer::gl::GlCallListener* previous_;
  std::vector<RecordedGlCall> calls_;
};

}  // namespace testsupport
