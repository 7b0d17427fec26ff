/*
 * Copies each call reported by the GL call layer into a list that tests can query by position or
 * by name. Typed argument access goes through one helper, which turns a bad index or kind into a
 * test failure and a fallback value, so the test runs on.
 */
#include "testing/glrecorder/GlRecorder.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

template <typename T>
T argOf(const RecordedGlCall& call, size_t i, T fallback) {
  if (i >= call.args.size()) {
    ADD_FAILURE() << call.name << " has no argument " << i;
    return fallback;
  }
  // The stored kind must match exactly, with no conversion: reading an integer argument with
  // floatArg fails the test and gives 0.0.
  if (const T* value = std::get_if<T>(&call.args[i])) return *value;
  ADD_FAILURE() << call.name << " argument " << i << " is of another kind";
  return fallback;
}

}  // namespace

int64_t RecordedGlCall::intArg(size_t i) const { return argOf<int64_t>(*this, i, 0); }

double RecordedGlCall::floatArg(size_t i) const { return argOf<double>(*this, i, 0.0); }

const void* RecordedGlCall::pointerArg(size_t i) const {
  return argOf<const void*>(*this, i, nullptr);
}

std::string RecordedGlCall::textArg(size_t i) const {
  return argOf<std::string>(*this, i, std::string());
}

// Nested recorders must be destroyed in reverse order, since each one puts back the listener it
// found here.
GlRecorder::GlRecorder() : previous_(plimo::renderer::gl::setGlCallListener(this)) {}

GlRecorder::~GlRecorder() { plimo::renderer::gl::setGlCallListener(previous_); }

void GlRecorder::onGlCall(const plimo::renderer::gl::GlCallRecord& call) {
  calls_.push_back(RecordedGlCall{call.name, call.args, call.result, call.values});
}

std::vector<std::string> GlRecorder::names() const {
  std::vector<std::string> names;
  names.reserve(calls_.size());
  for (const RecordedGlCall& call : calls_) names.push_back(call.name);
  return names;
}

std::vector<RecordedGlCall> GlRecorder::callsOf(const std::string& name) const {
  std::vector<RecordedGlCall> matching;
  for (const RecordedGlCall& call : calls_) {
    if (call.name == name) matching.push_back(call);
  }
  return matching;
}

size_t GlRecorder::count(const std::string& name) const {
  size_t n = 0;
  for (const RecordedGlCall& call : calls_) n += call.name == name ? 1 : 0;
  return n;
}

}  // namespace testsupport
