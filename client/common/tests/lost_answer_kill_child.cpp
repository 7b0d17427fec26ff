// The child the lost-answer kill test runs and kills: the whole client on the parent's store and
// cloud, pushing the changes the parent queued, its engine's wall clock standing at the parent's
// time, so a change whose answer was lost waits for its retry. It reports on its pipe (the lines
// of lost_answer_client.h) each change's request as it sends it and each that ended without an
// answer; with <stop at store> 1 its store stops at its first write after such an end. Once the
// parent writes to the control pipe it sends no more requests, and says so.
//   lost_answer_kill_child <database> <cloud url> <ca path> <wall micros> <stop at store>
//       <report fd> <control fd>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "client/common/sqlite_api.h"
#include "client/common/tests/lost_answer_client.h"
#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_clock.h"

namespace brannic::testing {
namespace {

int report_fd = -1;
std::mutex report_mutex;
std::atomic<bool> answer_lost{false};
std::atomic<bool> stop_at_store{false};

void Report(const std::string& line) {
  std::lock_guard<std::mutex> lock(report_mutex);
  const std::string text = line + "\n";
  if (write(report_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::_Exit(3);
  }
}

// Called on the store's thread before each write: after an answer was lost, it never returns.
void OnUpdateStep(sqlite3*, const std::string&) {
  if (!stop_at_store || !answer_lost) return;
  Report(kAtStoreLine);
  for (;;) pause();
}

// Hears every attempt of the client's requests; a change's request sent once the parent froze
// the child waits here until the kill.
class ChangeRequests : public sparrin::client::RequestObserver {
 public:
  void AboutToSend(sparrin::client::HttpRequest* request) override {
    if (!IsChange(request)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    thawed_.wait(lock, [this] { return !frozen_; });
    Report(kSendingLine + request->http_method() + " " + request->url());
  }
  void ResponseReceived(sparrin::client::HttpRequest*, int32_t) override {}
  void TransportFailed(sparrin::client::HttpRequest* request,
                       const sparrin::client::Status&) override {
    if (!IsChange(request)) return;
    answer_lost = true;
    Report(kLostLine);
  }

  void Freeze() {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_ = true;
    Report(kFrozenLine);
  }

 private:
  static bool IsChange(sparrin::client::HttpRequest* request) {
    return request->http_method() != "GET" && request->http_method() != "HEAD";
  }

  std::mutex mutex_;
  std::condition_variable thawed_;  // never notified: a frozen child is killed
  bool frozen_ = false;             // guarded by mutex_
};

int Run(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s database url ca wall_micros stop_at_store report control\n",
                 argv[0]);
    return 1;
  }
  SteppedWallClock clock(std::atoll(argv[4]));
  stop_at_store = std::string(argv[5]) == "1";
  report_fd = std::atoi(argv[6]);
  const int control_fd = std::atoi(argv[7]);
  ChangeRequests requests;
  std::thread control([&requests, control_fd] {
    char word = 0;
    if (read(control_fd, &word, 1) == 1) requests.Freeze();
  });
  control.detach();

  EndToEndClient client({argv[1], argv[2], argv[3]},
                        [](options::InitializeOptions* options) { TuneLostAnswerClient(options); });
  client.set_engine_clock(&clock);
  client.set_request_observer(&requests);
  SetUpdateStepHookForTesting(OnUpdateStep);
  const Status started = client.Start();
  if (started != SUCCESS) {
    Report("start-failed " + std::to_string(started));
    return 2;
  }
  Report(kStartedLine);
  // Pushes go on until the parent kills the child.
  client.RunUntil([] { return false; }, 24 * 3600 * 1000LL);
  return 0;
}

}  // namespace
}  // namespace brannic::testing

int main(int argc, char** argv) { return brannic::testing::Run(argc, argv); }
