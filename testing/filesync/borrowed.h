// A share of an object the test holds by value: the callee may keep it, the test keeps it alive.
#pragma once

#include <memory>

namespace brannic {

template <typename T>
std::shared_ptr<T> Borrowed(T* object) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), object);
}

}  // namespace brannic
