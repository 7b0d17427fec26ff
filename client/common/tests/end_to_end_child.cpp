// The end-to-end test's child: runs the client on the parent's files and commits mutations until
// it is killed, writing one line to the acknowledgement pipe for each one the client answered
// with success: "<stable id> <title> <parent stable id> <trashed 0|1>", the item's state from then
// on (parent 0: the root; titles are "child-<number>", each mutation sets one and numbers only
// grow); a refused one is "failed <status>". Every tenth mutation is followed by a read of the file
// <read id> (which the parent seeded), answered "read <status> <bytes>". At each point where the
// parent may kill it, the child writes "at <point>" and waits for one byte on the control pipe
// before it goes on; the points are reached by the client's own work:
//   commit  an update statement of a commit's open SQLite transaction (the store's statement hook)
//   push    the first update statement after the answer of a push reached the cloud store, before
//           it stepped: the cloud holds the push, the store not yet
//   read    a write of a downloaded piece into the content cache that is not the file's last
//   end_to_end_child <database> <cloud url> <ca path> <ack fd> <control fd> <first number>
//                    <read id> <background thread 0|1> <mutation cycle, letters of fcmtip>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/common/sqlite_api.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/end_to_end_client.h"

namespace {

using brannic::Brannic;

int ack_fd = -1;
int control_fd = -1;
std::mutex report_mutex;
// A mutation is waiting for its answer.
std::atomic<bool> committing{false};
// The cloud store has received a push's answer whose store write has not begun.
std::atomic<bool> push_answered{false};
// Size of the file being read; 0 when no read is under way.
std::atomic<int64_t> reading_size{0};

void Acknowledge(const std::string& line) {
  std::string text = line + "\n";
  if (write(ack_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

// Reports the point and waits there until the parent lets the child go on (or kills it).
void StopAt(const char* point) {
  std::lock_guard<std::mutex> lock(report_mutex);
  Acknowledge(std::string("at ") + point);
  char go = 0;
  if (read(control_fd, &go, 1) != 1) std::_Exit(4);
}

bool Mentions(const std::string& sql, const char* text) {
  return sql.find(text) != std::string::npos;
}

// Called on the store's thread only.
void OnUpdateStep(sqlite3* connection, const std::string& sql) {
  // The open transaction wrote an item row: a commit writes the item, then its operation.
  static bool item_written = false;
  const bool in_transaction = sqlite3_get_autocommit(connection) == 0;
  if (!in_transaction) item_written = false;
  if (push_answered.exchange(false)) {
    StopAt("push");
    return;
  }
  if (!in_transaction || !committing.load()) return;
  if (Mentions(sql, "INTO items ")) item_written = true;
  if (item_written && Mentions(sql, "INTO operations ")) StopAt("commit");
}

// Reads the whole file `id` through the client: "read <status> <same|differs>", the bytes compared
// with the pattern the parent seeded.
void ReadFile(brannic::testing::EndToEndClient& client, const std::string& id) {
  fenwel::ds::ItemQueryRequest request;
  request.set_id(id);
  fenwel::ds::ItemQueryResponse found = client.QueryAll(request);
  if (found.item_size() != 1) {
    Acknowledge("read missing");
    return;
  }
  const int64_t size = found.item(0).file_size();
  reading_size.store(size);
  std::string bytes;
  brannic::Status status = client.ReadWhole(found.item(0).stable_id(), size, &bytes);
  reading_size.store(0);
  Acknowledge("read " + std::to_string(status) + " " +
              (bytes == brannic::testing::Pattern(size) ? "same" : "differs"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10 || std::string(argv[9]).empty() ||
      std::string(argv[9]).find_first_not_of("fcmtip") != std::string::npos) {
    std::fprintf(stderr,
                 "usage: %s database url ca ack_fd control_fd first_number read_id background "
                 "[fcmtip]...\n",
                 argv[0]);
    return 1;
  }
  ack_fd = std::atoi(argv[4]);
  control_fd = std::atoi(argv[5]);
  int number = std::atoi(argv[6]);
  const std::string read_id = argv[7];
  const bool background = std::string(argv[8]) == "1";
  const std::string cycle = argv[9];
  brannic::testing::EndToEndClient client(
      {argv[1], argv[2], argv[3]},
      [](brannic::options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
      background);
  if (client.Start() != brannic::SUCCESS) {
    Acknowledge("start-failed");
    return 2;
  }
  Acknowledge("started");
  brannic::SetUpdateStepHookForTesting(OnUpdateStep);
  // A push goes out as a batch whose parts change items; fetches batch only reads.
  client.curl()->set_answer_observer([](const std::string& method, const std::string& url,
                                        int32_t http_code, const std::string& sent) {
    if (method == "POST" && url.find("/batch") != std::string::npos && http_code == 200 &&
        (Mentions(sent, "\r\nPUT ") || Mentions(sent, "\r\nPOST ") ||
         Mentions(sent, "\r\nDELETE "))) {
      push_answered.store(true);
    }
  });
  client.cache().set_write_observer([](int64_t, int64_t offset, int64_t size) {
    const int64_t total = reading_size.load();
    if (total > 0 && offset + size < total) StopAt("read");
  });
  // What the mutations work on: the last folder and the last file made, by id and stable id, and
  // the file's parent (0: the root).
  std::string folder_id;
  int64_t folder_stable_id = 0;
  std::string previous_folder_id;  // the folder made before the last one
  int64_t previous_folder_stable_id = 0;
  std::string file_id;
  int64_t file_stable_id = 0;
  int64_t file_parent = 0;
  std::string file_parent_id = "root";
  for (int made = 0;; ++number, ++made) {
    if (made % 10 == 3) ReadFile(client, read_id);
    const std::string title = "child-" + std::to_string(number);
    // By the parent's cycle of letters: f creates a folder, c a file, m moves the last file into
    // the last folder (or, when it is there, into the folder before), t trashes it, i creates a
    // file in the last folder, p copies the last file beside it and goes on with the copy; each
    // change renames too, so a later one shows in the title.
    int kind = static_cast<int>(std::string("fcmtip").find(cycle[number % cycle.size()]));
    if ((kind == 2 || kind == 3 || kind == 5) && file_id.empty()) kind = 1;
    if ((kind == 2 || kind == 4) && folder_id.empty()) kind = 0;
    // A move goes to the last folder, or from it to the one before.
    const bool back = kind == 2 && file_parent_id == folder_id;
    if (back && previous_folder_id.empty()) kind = 0;
    const std::string& move_to = back ? previous_folder_id : folder_id;
    const int64_t move_to_stable_id = back ? previous_folder_stable_id : folder_stable_id;
    committing.store(true);
    fenwel::ds::MutateItemResponse response =
        client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
          if (kind == 5) {
            fenwel::ds::CopyItemRequest request;
            request.set_source_id(file_id);
            request.set_title(title);
            request.add_parent(file_parent_id);
            core->Copy(request, std::move(done));
          } else if (kind == 2 || kind == 3) {
            fenwel::ds::UpdateItemRequest request;
            request.set_id(file_id);
            request.set_title(title);
            if (kind == 2) {
              request.add_add_parent(move_to);
              request.add_remove_parent(file_parent_id);
            } else {
              request.set_trashed(true);
            }
            core->Update(request, std::move(done));
          } else {
            fenwel::ds::CreateItemRequest request;
            request.set_mime_type(kind == 0 ? brannic::kFolderMimeType : "text/plain");
            request.set_title(title);
            request.add_parent(kind == 4 ? folder_id : "root");
            core->Create(request, std::move(done));
          }
        });
    committing.store(false);
    if (response.status() != fenwel::ds::SUCCESS &&
        response.status() != fenwel::ds::OPTIMISTIC_SUCCESS) {
      Acknowledge("failed " + std::to_string(response.status()));
      continue;
    }
    int64_t stable_id = file_stable_id;
    int64_t parent = file_parent;
    bool trashed = false;
    if (kind == 0) {
      previous_folder_id = folder_id;
      previous_folder_stable_id = folder_stable_id;
      folder_id = response.item().id();
      stable_id = folder_stable_id = response.item().stable_id();
      parent = 0;
    } else if (kind == 5) {
      file_id = response.item().id();
      stable_id = file_stable_id = response.item().stable_id();
    } else if (kind == 1 || kind == 4) {
      file_id = response.item().id();
      stable_id = file_stable_id = response.item().stable_id();
      parent = file_parent = kind == 4 ? folder_stable_id : 0;
      file_parent_id = kind == 4 ? folder_id : "root";
    } else if (kind == 2) {
      parent = file_parent = move_to_stable_id;
      file_parent_id = move_to;
    } else {
      trashed = true;
      file_id.clear();  // a trashed file is left alone
    }
    Acknowledge(std::to_string(stable_id) + " " + title + " " + std::to_string(parent) + " " +
                (trashed ? "1" : "0"));
  }
}
