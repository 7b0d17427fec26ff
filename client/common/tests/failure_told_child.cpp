// The child the failure-told kill test runs and kills: the whole client on the parent's files,
// its activity observer registered before start, writing each line of failure_told_lines.h to the
// report pipe as it hears it ("started" once the client is up). When the store is about to erase
// a queued operation (only an undone change does, as the parent sets it up), it writes "at erase"
// and waits on the control pipe, inside that transaction, for the parent to kill it.
//   failure_told_child <database> <cloud url> <ca path> <report fd> <control fd>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include "client/common/sqlite_api.h"
#include "client/common/tests/failure_told_lines.h"
#include "testing/filesync/end_to_end_client.h"

namespace brannic::testing {
namespace {

int report_fd = -1;
int control_fd = -1;
std::mutex report_mutex;

void Report(const std::string& line) {
  std::lock_guard<std::mutex> lock(report_mutex);
  const std::string text = line + "\n";
  if (write(report_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::_Exit(3);
  }
}

// Called on the store's thread.
void OnUpdateStep(sqlite3*, const std::string& sql) {
  if (sql.find("DELETE FROM operations") == std::string::npos) return;
  Report("at erase");
  char go = 0;
  if (read(control_fd, &go, 1) != 1) std::_Exit(4);
}

int Run(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s database url ca report_fd control_fd\n", argv[0]);
    return 1;
  }
  report_fd = std::atoi(argv[4]);
  control_fd = std::atoi(argv[5]);
  EndToEndClient client({argv[1], argv[2], argv[3]}, TuneFailureToldClient);
  client.set_activity_observer([](const SyncEngineActivityNotification& notification) {
    FailureToldLines(notification, Report);
  });
  SetUpdateStepHookForTesting(OnUpdateStep);
  const Status started = client.Start();
  if (started != SUCCESS) {
    Report("start-failed " + std::to_string(started));
    return 2;
  }
  Report("started");
  // Pushes and merges go on until the parent kills the child.
  client.RunUntil([] { return false; }, 24 * 3600 * 1000LL);
  return 0;
}

}  // namespace
}  // namespace brannic::testing

int main(int argc, char** argv) { return brannic::testing::Run(argc, argv); }
