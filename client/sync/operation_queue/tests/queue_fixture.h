// The operation queue over the store facade and a real SQLite file: flows that acquire and
// release the queue on the engine thread, operation builders, a recording event log, and the
// queue's invariants as one check.
#pragma once

#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/local_store/tests/facade_fixture.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_util.h"
#include "testing/filesync/recording_engine_delegate.h"

namespace brannic {

inline fenwel::ds::Item State(int64_t stable_id, std::vector<int64_t> parents,
                              const std::string& title = "t") {
  fenwel::ds::Item item;
  item.set_id("");
  item.set_stable_id(stable_id);
  item.set_title(title);
  for (int64_t parent : parents) item.add_parent_stable_id(parent);
  return item;
}

inline Operation CreateOp(int64_t stable_id, std::vector<int64_t> parents,
                          const std::string& mime = "text/plain") {
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_final_item() = State(stable_id, parents);
  op.mutable_final_item()->set_mime_type(mime);
  return op;
}

inline Operation UpdateOp(int64_t stable_id, std::vector<int64_t> before,
                          std::vector<int64_t> after, const std::string& title = "t") {
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_initial_item() = State(stable_id, before);
  *op.mutable_final_item() = State(stable_id, after, title);
  return op;
}

inline Operation DeleteOp(int64_t stable_id, std::vector<int64_t> parents) {
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_initial_item() = State(stable_id, parents);
  return op;
}

inline Operation ContentOp(int64_t stable_id, int64_t entry, std::vector<int64_t> parents) {
  Operation op = UpdateOp(stable_id, parents, parents);
  op.mutable_content_upload()->mutable_content_entry()->set_id(entry);
  return op;
}

class QueueTest : public FacadeTest {
 protected:
  // Runs `body` as a flow on the engine and waits until it ends.
  void InFlow(std::function<void(ExecutionContext*)> body) {
    std::promise<void> done;
    Flow([&](ExecutionContext* context) {
      body(context);
      done.set_value();
    });
    done.get_future().wait();
  }
  // Acquires the queue, runs `body` on it and releases it; the release status.
  Status WithQueue(const std::function<void(OperationQueue*)>& body) {
    Status released = UNKNOWN_STATUS;
    InFlow([&](ExecutionContext* context) {
      std::unique_ptr<OperationQueue> holder;
      const Status acquired = AcquireOperationQueue(facade_.get(), &log_, &holder, context);
      EXPECT_EQ(acquired, SUCCESS);
      if (acquired != SUCCESS) return;
      body(holder.get());
      released = ReleaseOperationQueue(&holder, facade_.get(), context);
    });
    return released;
  }
  // The stored rows as the facade reads them after its cached queue is dropped.
  std::map<int64_t, std::string> StoredRows() {
    std::map<int64_t, std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(dir_.File("store.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, proto FROM operations ORDER BY id", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      const void* blob = sqlite3_column_blob(statement, 1);
      rows[sqlite3_column_int64(statement, 0)] =
          std::string(static_cast<const char*>(blob), sqlite3_column_bytes(statement, 1));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }
  void Execute(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("store.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  void WriteRow(int64_t id, const std::string& blob) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("store.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO operations (id, proto) VALUES (?,?)", -1,
                       &statement, nullptr);
    sqlite3_bind_int64(statement, 1, id);
    sqlite3_bind_blob(statement, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }

  // What the activity reporter was told, one line per notification: the queue's operation
  // and item counts, and the item event's number when there is one.
  std::vector<std::string> Reported() {
    std::vector<std::string> lines;
    for (const SyncEngineActivityNotification& note : delegate_.activities) {
      std::string line = std::to_string(note.state().queue_count_4()) + " " +
                         std::to_string(note.state().queue_count_6());
      if (note.has_item_event()) {
        line += " event " + std::to_string(static_cast<int>(note.item_event().type()));
      }
      lines.push_back(line);
    }
    return lines;
  }

  testing::RecordingEngineDelegate delegate_;
  ActivityReporter log_{&delegate_, nullptr};
};

inline std::set<int64_t> Links(const ::morrin::protobuf::RepeatedField<int64_t>& ids) {
  return std::set<int64_t>(ids.begin(), ids.end());
}

// Links mutual and older to newer, the graph acyclic, ids increasing in queue order, every
// operation consistent and found under its id and its item.
inline void ExpectSoundQueue(OperationQueue* queue) {
  std::map<int64_t, const Operation*> by_id;
  int64_t previous = INT64_MIN;
  int32_t count = 0;
  for (auto it = queue->begin(); it != queue->end(); ++it, ++count) {
    EXPECT_GT(it->id(), previous);
    previous = it->id();
    by_id[it->id()] = &*it;
    EXPECT_TRUE(CheckOperationConsistency(*it)) << it->id();
    EXPECT_TRUE(queue->FindOperation(it->id()) == it);
    bool under_item = false;
    for (auto position : queue->GetOperationsForItem(it->stable_id())) {
      under_item |= position == it;
    }
    EXPECT_TRUE(under_item) << it->id();
  }
  EXPECT_EQ(queue->Size(), count);
  for (const auto& [id, op] : by_id) {
    for (int64_t p : op->predecessor()) {
      ASSERT_TRUE(by_id.count(p)) << id << " waits for missing " << p;
      EXPECT_LT(p, id);
      EXPECT_TRUE(Links(by_id[p]->successor()).count(id)) << p << " lacks successor " << id;
    }
    for (int64_t s : op->successor()) {
      ASSERT_TRUE(by_id.count(s)) << id << " holds back missing " << s;
      EXPECT_TRUE(Links(by_id[s]->predecessor()).count(id)) << s << " lacks predecessor " << id;
    }
  }
  // Kahn's order over the predecessor links, ignoring ids.
  std::map<int64_t, int> waiting;
  std::vector<int64_t> ready;
  for (const auto& [id, op] : by_id) {
    waiting[id] = op->predecessor_size();
    if (op->predecessor_size() == 0) ready.push_back(id);
  }
  size_t ordered = 0;
  while (!ready.empty()) {
    const int64_t id = ready.back();
    ready.pop_back();
    ++ordered;
    for (int64_t s : by_id[id]->successor()) {
      if (by_id.count(s) && --waiting[s] == 0) ready.push_back(s);
    }
  }
  EXPECT_EQ(ordered, by_id.size()) << "the links hold a cycle";
}

}  // namespace brannic
