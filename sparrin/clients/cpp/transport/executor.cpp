#include "sparrin/clients/cpp/transport/executor.h"

namespace sparrin::client {
namespace {

class InlineExecutor : public Executor {
 public:
  void Add(std::unique_ptr<Closure> closure) override { closure->Run(); }
  bool TryAdd(std::unique_ptr<Closure> closure) override {
    closure->Run();
    return true;
  }
};

Executor* InlineInstance() {
  // Never destroyed: requests may complete while the process exits.
  static Executor* const instance = new InlineExecutor();
  return instance;
}

}  // namespace

Executor* DefaultExecutor() { return InlineInstance(); }
Executor* DefaultCallbackExecutor() { return InlineInstance(); }

}  // namespace sparrin::client
