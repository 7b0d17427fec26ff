// What the close-kill test and its child share: the file the child makes and the bytes it writes,
// and the options both processes run the client with.
#pragma once

#include <cstdint>
#include <string>

#include "client/proto/initialize_options.pb.h"
#include "testing/filesync/chunk_feed_store.h"

namespace brannic::testing {

constexpr char kCloseKillTitle[] = "closing.txt";
// The title of the root folder the cloud is seeded with.
constexpr char kCloseKillRootTitle[] = "My Fenwel";
// Each piece reaches the disk cache as it is written; the tail stays buffered until the close.
constexpr int64_t kCloseKillChunk = 128 * 1024;
constexpr int64_t kCloseKillTail = 1000;

// The whole content of a child that writes `chunks` pieces.
inline std::string CloseKillContent(int chunks) {
  return Pattern(chunks * kCloseKillChunk + kCloseKillTail);
}

// Uploads from this size on go resumably; quick pushes and retries.
inline void TuneCloseKillClient(options::InitializeOptions* options, int64_t resumable_minimum) {
  options->set_push_task_delay_ms(1);
  options->set_resumable_upload_minimum_size_bytes(resumable_minimum);
  options->mutable_backoff_options()->set_initial_delay_ms(1);
  options->mutable_backoff_options()->set_max_delay_ms(4);
}

}  // namespace brannic::testing
