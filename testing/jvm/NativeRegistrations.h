// What the JVM really binds when a library registers its natives, in order: a JVMTI
// NativeMethodBind listener in the test's own VM, which names each bound method by its class,
// name and descriptor. The VM reports only a change of binding: a registration repeated with
// the same functions is seen after the class's natives are unregistered.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct NativeBinding {
  std::string javaClass;  // slash-separated, as FindClass takes it
  std::string name;
  std::string descriptor;
};

// One at a time; records the bindings of every thread while it lives.
class NativeRegistrations {
 public:
  // Throws std::runtime_error when the VM cannot report bindings.
  NativeRegistrations();
  ~NativeRegistrations();
  NativeRegistrations(const NativeRegistrations&) = delete;
  NativeRegistrations& operator=(const NativeRegistrations&) = delete;

  std::vector<NativeBinding> bindings() const;
  // The classes of the bindings, each once, in the order first bound.
  std::vector<std::string> classes() const;
};

}  // namespace testsupport
