// A share of an object the test holds by value: the callee may keep it, the test keeps it alive.
// It has a count of its own, so a weak hold on it lasts while a share does.
#pragma once

#include <memory>

namespace brannic {

template <typename T>
std::shared_ptr<T> Borrowed(T* object) {
  return std::shared_ptr<T>(object, [](T*) {});
}

}  // namespace brannic
