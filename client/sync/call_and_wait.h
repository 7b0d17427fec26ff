// Waiting in an execution context for one asynchronous answer: the call is made, the context
// yields on a token, and the answer resumes it. The answer lands in a slot that the waiter and
// the callback share, so an answer that comes inside the call, after a cancelled wait has
// returned, or never, touches nothing the waiter owns.
#pragma once

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "client/base/execution_context.h"
#include "client/proto/status.pb.h"

namespace brannic {

namespace call_and_wait_internal {

template <typename... Values>
struct Slot {
  Status status = INTERRUPTED;
  std::tuple<std::decay_t<Values>...> values;
  ExecutionContextToken token;
  bool waiting = true;
  bool answered = false;
};

template <typename Tuple, size_t... I, typename... Outputs>
void MoveOut(Tuple& values, std::index_sequence<I...>, Outputs*... outputs) {
  ((*outputs = std::move(std::get<I>(values))), ...);
}

}  // namespace call_and_wait_internal

// `start` is given the answer callback (Status, Values...) and makes the call. The answer's
// values move into `outputs` once the wait ends with an answer; values of a late answer are
// dropped with it. INTERRUPTED without a call when the context is cancelled, and when it is
// cancelled during the wait. Requires: on the context, which the answer resumes on its owner
// thread.
template <typename... Values, typename Start>
Status CallAndWait(ExecutionContext* context, Start&& start, Values*... outputs) {
  if (context->cancelled()) return INTERRUPTED;
  auto slot = std::make_shared<call_and_wait_internal::Slot<Values...>>();
  start([slot, context](Status status, Values... values) {
    if (!slot->waiting || slot->answered) return;
    slot->answered = true;
    slot->status = status;
    slot->values = std::make_tuple(std::move(values)...);
    context->Resume(&slot->token);
  });
  context->Yield(&slot->token);
  slot->waiting = false;
  if (!slot->answered) return INTERRUPTED;
  call_and_wait_internal::MoveOut(slot->values, std::index_sequence_for<Values...>{}, outputs...);
  return slot->status;
}

}  // namespace brannic
