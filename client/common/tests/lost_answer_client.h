// How the lost-answer tests run the whole client, in the test's process and in the child the kill
// test runs and kills: the faults that lose a change's answer after the cloud carried it out, the
// options every client of a round starts with, and the lines the child reports on its pipe.
#pragma once

#include <string>

#include "client/common/brannic.h"

namespace brannic::testing {

// The requests of a change, alone, in a batch or as an upload: a fault schedule's "match".
constexpr char kChangeRequests[] = "^(POST|PUT|DELETE|PATCH) /(batch|upload|fenwel/apiv2/files)";
// A batch's part that changes something: a batch of reads (a fetch's) is no change's.
constexpr char kChangeParts[] = "^(POST|PUT|DELETE|PATCH) ";

// No operation waits for an age: the engine's wall clock stands still until the test moves it,
// and a retry waits until then. A client that does not push keeps each change queued, untried.
inline void TuneLostAnswerClient(options::InitializeOptions* options, bool pushing = true) {
  constexpr int64_t kNever = 3600 * 1000;
  options->set_push_task_delay_ms(pushing ? 0 : kNever);
  options->set_push_interval_ms(pushing ? 50 : kNever);
  options->set_max_batch_size(200);
}

// The child's lines: it is up; it sends a change's request ("sending <method> <url>"); a change's
// request ended without an answer; its store stopped at the first write after that; it sends
// nothing more.
constexpr char kStartedLine[] = "started";
constexpr char kSendingLine[] = "sending ";
constexpr char kLostLine[] = "lost";
constexpr char kAtStoreLine[] = "at store";
constexpr char kFrozenLine[] = "frozen";

}  // namespace brannic::testing
