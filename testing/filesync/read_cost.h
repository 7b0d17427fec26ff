// What reading a file costs through the whole client against the fake cloud, in each set-up a
// host may choose: the bytes the transport took off the wire and the downloads asked, beside the
// bytes read. The sequential-read test and benchmark share it. No gtest here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/common/disk_content_cache.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_cloud.h"

namespace brannic::testing {

// Where the client's transfers run (README: a transport may block the thread that starts a
// request, or answer on a thread of its own, with or without the client's cloud thread).
enum class ClientSetUp { kBlockingTransport, kTransportThread, kCloudThread };

inline const char* SetUpName(ClientSetUp set_up) {
  switch (set_up) {
    case ClientSetUp::kBlockingTransport:
      return "a transport blocking the client's thread";
    case ClientSetUp::kTransportThread:
      return "a transport answering on its own thread";
    case ClientSetUp::kCloudThread:
      return "the client's cloud thread";
  }
  return "";
}

// A client in `set_up` whose transport gives answers in `order`, on its own store `database`
// and the package's disk cache in `cache_folder`; not started.
inline std::unique_ptr<EndToEndClient> MakeClientIn(ClientSetUp set_up,
                                                    CurlHttpTransport::AnswerOrder order,
                                                    const FakeCloud& cloud,
                                                    const std::string& database,
                                                    const std::string& cache_folder) {
  auto client = std::make_unique<EndToEndClient>(
      EndToEndPaths{database, cloud.Url(""), cloud.ca_path()},
      [](options::InitializeOptions* options) {
        // A read the cloud keeps failing is tried again at once, not after growing pauses.
        options->mutable_backoff_options()->set_initial_delay_ms(1);
        options->mutable_backoff_options()->set_max_delay_ms(5);
      });
  if (set_up == ClientSetUp::kBlockingTransport) client->set_transport_blocking_the_loop();
  if (set_up == ClientSetUp::kTransportThread) client->set_cloud_thread(false);
  client->set_answer_order(order);
  client->set_content_cache(DiskContentCache::Create(cache_folder));
  return client;
}

struct ReadCost {
  Status status = INTERRUPTED;  // the first failure, or SUCCESS
  std::string bytes;            // what the reads gave, in order
  int64_t moved = 0;            // body bytes the transport took in meanwhile
  int64_t downloads = 0;        // downloads of the file asked of the cloud meanwhile
};

// Opens the file `stable_id` (cloud id `cloud_id`, `size` bytes), reads it from its start in reads
// of at most `piece` bytes until it ends or a read fails, and closes it.
inline ReadCost ReadSequentially(EndToEndClient* client, FakeCloud* cloud,
                                 const std::string& cloud_id, int64_t stable_id, int64_t size,
                                 int64_t piece) {
  ReadCost cost;
  cloud->Log(true);
  const int64_t moved_before = client->curl()->received_body_bytes();
  cost.status = client->ReadInPieces(stable_id, size, piece, [&cost](const DataBuffer& data) {
    cost.bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
  });
  cost.moved = client->curl()->received_body_bytes() - moved_before;
  for (const Json::Value& entry : cloud->Log()) {
    cost.downloads += entry["method"].asString() == "GET" &&
                      entry["path"].asString() == "/fenwel/apiv2/files/" + cloud_id &&
                      entry["query"]["alt"][0].asString() == "media";
  }
  return cost;
}

}  // namespace brannic::testing
