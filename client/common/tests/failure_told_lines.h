// What a user hears of a change's end, as one line per event, for the failure-told tests and the
// child they kill: "told <stable id>" when a change's run ended in failure, "reverted <title>"
// when a change was undone. The child writes them as it hears them; the test counts them.
#pragma once

#include <functional>
#include <string>

#include "client/common/brannic.h"

namespace brannic::testing {

inline void FailureToldLines(const SyncEngineActivityNotification& notification,
                             const std::function<void(const std::string&)>& line) {
  for (const OperationModificationEvent& event : notification.operation_modification_event()) {
    if (event.modification_type() == OperationModificationEvent::REVERTED) {
      line("reverted " + event.opaque_text_2());
    }
  }
  if (!notification.has_item_event()) return;
  const ItemEvent& event = notification.item_event();
  // A try's own result (5) is no end.
  if (event.type() == ItemEvent::ITEM_EVENT_4 && event.status() != fenwel::ds::SUCCESS) {
    line("told " + std::to_string(event.primary_id()));
  }
}

// The options both processes run the client with: quick pushes and retries.
inline void TuneFailureToldClient(options::InitializeOptions* options) {
  options->set_push_task_delay_ms(1);
  options->set_push_interval_ms(20);
  options->mutable_backoff_options()->set_initial_delay_ms(1);
  options->mutable_backoff_options()->set_max_delay_ms(4);
}

}  // namespace brannic::testing
