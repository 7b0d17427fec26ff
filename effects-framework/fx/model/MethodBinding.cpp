/*
 * Checks native method calls before their bodies run, and supplies the shared text converter and
 * size method.
 */
#include "effects-framework/fx/model/MethodBinding.h"

#include <utility>

namespace plimo::fx::scripting::reflection {

void checkReceiver(bool hasReceiver) {
  if (!hasReceiver) {
    throw ReflectionError(
        "Detected method call with 'this' which is not a reflected native object");
  }
}

void checkNativeCall(bool hasReceiver, const std::vector<Value>& arguments, std::size_t expected) {
  // The receiver comes first, so a call with both faults reports the missing receiver, not the
  // count.
  checkReceiver(hasReceiver);
  if (arguments.size() != expected) {
    throw ReflectionError(detail::wrongArgumentCountMessage(expected, arguments.size()));
  }
}

std::string toText(const TypeSystemPtr&, const Value& value) { return toStdString(value); }

MethodFunc sizeMethod(CountFunc count) {
  return [count = std::move(count)](const TypeSystemPtr&, void* receiver,
                                    const std::vector<Value>& arguments) {
    // The count function runs only after this check, so it never gets a null receiver.
    checkNativeCall(receiver != nullptr, arguments, 0);
    return Value(count(receiver));
  };
}

}  // namespace plimo::fx::scripting::reflection
