/*
 * Rejects a script call before any argument is converted: `callConverted` indexes the list by
 * parameter position without a bounds check, so the count has to match first.
 */
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::reflection {

void checkNativeCall(const void* receiver, const std::vector<Value>& arguments,
                     std::size_t expected) {
  if (receiver == nullptr) {
    throw ReflectionError(
        "Detected method call with 'this' which is not a reflected native object");
  }
  if (arguments.size() != expected) {
    throw ReflectionError(detail::wrongArgumentCountMessage(expected, arguments.size()));
  }
}

}  // namespace plimo::fx::scripting::reflection
