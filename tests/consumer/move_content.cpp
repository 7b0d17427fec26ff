// move_content <api url> <ca certificate> <access token> <file id> <new content>: the cloud data
// source of the installed sync library over a transport written from the transport contract. It
// prints the file's bytes 2 to 9 ("range: <bytes>"), uploads <new content> as the file's content
// through a resumable upload ("uploaded: ok"), then prints the whole new content as read
// back ("content: <bytes>"); then uploads it with " again" added in a batch ("batch upload: ok")
// and reads that back the same way.
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/base/blocking_io.h"
#include "client/base/thread.h"
#include "client/common/store_delegates.h"
#include "client/common/stub_content_cache.h"
#include "cloud_store.h"
#include "contract_transport.h"

namespace {

// Serves one upload's bytes from memory; the rest of the cache stays the stub's.
class MemoryContent : public brannic::StubContentCache {
 public:
  explicit MemoryContent(std::string bytes) : bytes_(std::move(bytes)) {}
  void ReadStream(brannic::ContentInputStream*, int64_t offset, int64_t length, bool,
                  ReadCallback done) override {
    const size_t start = std::min(bytes_.size(), static_cast<size_t>(offset));
    const size_t count = std::min(bytes_.size() - start, static_cast<size_t>(length));
    done(brannic::SUCCESS, brannic::DataBuffer(bytes_.data() + start, count));
  }
  void GetStreamSize(brannic::ContentInputStream*, SizeCallback done) override {
    done(brannic::SUCCESS, static_cast<int64_t>(bytes_.size()));
  }

 private:
  std::string bytes_;
};

// Runs `work` on `thread` with a callback that ends the wait, and returns what it was given.
template <typename T>
T On(brannic::Thread& thread, std::function<void(std::function<void(T)>)> work) {
  auto answer = std::make_shared<std::promise<T>>();
  thread.PostTask(brannic::Location("move_content", "move_content", 0), [answer, work] {
    work([answer](T value) { answer->set_value(std::move(value)); });
  });
  return answer->get_future().get();
}

std::pair<brannic::Status, std::string> Download(brannic::Thread& task,
                                                 brannic::CloudDataSource* cloud,
                                                 const std::string& id, int64_t offset,
                                                 int64_t length) {
  auto bytes = std::make_shared<std::string>();
  brannic::Status status = On<brannic::Status>(task, [&, bytes](auto done) {
    cloud->DownloadContent(
        id, "", offset, length, true, nullptr,
        [bytes](brannic::DataBuffer chunk) {
          bytes->append(reinterpret_cast<const char*>(chunk.data()),
                        static_cast<size_t>(chunk.size()));
          return brannic::SUCCESS;
        },
        done);
  });
  return {status, *bytes};
}

int Run(const std::string& api_url, const std::string& ca_path, const std::string& token,
        const std::string& id, const std::string& content) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto transport_thread = std::make_unique<brannic::Thread>("transport", nullptr);
  auto task_thread = std::make_unique<brannic::Thread>("task", nullptr);
  consumer::CurlTransport* transport = nullptr;
  std::shared_ptr<brannic::CloudDataSource> cloud =
      consumer::MakeCloudStore(api_url, ca_path, token, &transport);
  brannic::MetricsDelegate metrics;
  auto platform = std::make_shared<brannic::BlockingIoRunnerHolder>(nullptr, nullptr);
  brannic::Status started = On<brannic::Status>(*task_thread, [&](auto done) {
    cloud->SetMetricsDelegate(&metrics);
    cloud->Initialize(brannic::options::InitializeOptions(), {}, false, platform,
                      task_thread->task_runner(), transport_thread->task_runner(), done);
  });
  int result = started == brannic::SUCCESS ? 0 : 1;
  if (result == 0) {
    auto [range_status, range] = Download(*task_thread, cloud.get(), id, 2, 8);
    std::printf("range: %s\n", range.c_str());
    if (range_status != brannic::SUCCESS) result = 1;

    fenwel::ds::Item item;
    item.set_id(id);
    item.set_mime_type("text/plain");
    std::string url = On<std::string>(*task_thread, [&](auto done) {
      cloud->GetResumableUploadUrl(item, brannic::MutateItemRequest(),
                                   [done](brannic::Status, const std::string& url) { done(url); });
    });
    auto cache = std::make_shared<MemoryContent>(content);
    auto input = std::make_shared<brannic::ContentInputStream>();
    brannic::Status uploaded = On<brannic::Status>(*task_thread, [&](auto done) {
      cloud->ResumableUpload(url, item, 0, static_cast<int64_t>(content.size()), input, cache,
                             [done](const fenwel::ds::MutateItemResponse& answer) {
                               done(static_cast<brannic::Status>(answer.status()));
                             });
    });
    if (uploaded == brannic::SUCCESS) {
      std::printf("uploaded: ok\n");
    } else {
      std::printf("uploaded: failed with status %d\n", static_cast<int>(uploaded));
    }
    auto [whole_status, whole] =
        Download(*task_thread, cloud.get(), id, 0, static_cast<int64_t>(content.size()));
    std::printf("content: %s\n", whole.c_str());
    if (url.empty() || uploaded != brannic::SUCCESS || whole_status != brannic::SUCCESS) result = 1;

    // The same content again, sent the way queued uploads go: in a batch of one.
    const std::string again = content + " again";
    auto again_cache = std::make_shared<MemoryContent>(again);
    brannic::Status batched = On<brannic::Status>(*task_thread, [&](auto done) {
      std::vector<brannic::CloudDataSource::BatchContext> contexts(1);
      contexts[0].item_for_content_upload = std::make_unique<fenwel::ds::Item>(item);
      contexts[0].content_stream = input;
      cloud->BatchMutate(std::move(contexts), again_cache,
                         [done](const std::vector<fenwel::ds::MutateItemResponse>& answers) {
                           done(answers.size() == 1
                                    ? static_cast<brannic::Status>(answers[0].status())
                                    : brannic::GENERIC_ERROR);
                         });
    });
    std::printf("batch upload: %s\n", batched == brannic::SUCCESS ? "ok" : "failed");
    auto [again_status, read_again] =
        Download(*task_thread, cloud.get(), id, 0, static_cast<int64_t>(again.size()));
    std::printf("content: %s\n", read_again.c_str());
    if (batched != brannic::SUCCESS || again_status != brannic::SUCCESS) result = 1;
  }

  On<bool>(*task_thread, [&](auto done) {
    cloud->Shutdown();
    done(true);
  });
  transport->WaitUntilIdle();
  On<bool>(*task_thread, [&](auto done) {
    cloud.reset();
    done(true);
  });
  task_thread.reset();
  transport_thread.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: move_content <api url> <ca certificate> <token> <file id> <content>\n");
    return 2;
  }
  return Run(argv[1], argv[2], argv[3], argv[4], argv[5]);
}
