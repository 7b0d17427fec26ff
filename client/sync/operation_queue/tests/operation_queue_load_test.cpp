// Stored operation rows come from a file that can be damaged: a table that does not parse, or
// whose operations break the queue's invariants, is refused with 62 and left as it is.
#include <random>

#include "client/sync/operation_queue/tests/queue_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

constexpr Status kCorrupt = static_cast<Status>(62);

std::string Blob(int64_t id, std::vector<int64_t> predecessors, std::vector<int64_t> successors,
                 int64_t stable_id = 1) {
  Operation op = CreateOp(stable_id, {});
  op.set_id(id);
  for (int64_t p : predecessors) op.add_predecessor(p);
  for (int64_t s : successors) op.add_successor(s);
  return op.SerializeAsString();
}

class LoadTest : public QueueTest {
 protected:
  // Acquires from the table; the status, after checking that the table was left alone and
  // that a refused load leaves an empty placeholder.
  Status Load() {
    const auto before = StoredRows();
    Status status = UNKNOWN_STATUS;
    InFlow([&](ExecutionContext* context) {
      std::unique_ptr<OperationQueue> holder;
      status = AcquireOperationQueue(facade_.get(), &log_, &holder, context);
      EXPECT_TRUE(holder != nullptr);
      if (!holder) return;
      if (status == SUCCESS) {
        ExpectSoundQueue(holder.get());
      } else {
        EXPECT_EQ(holder->Size(), 0);
        EXPECT_TRUE(holder->begin() == holder->end());
      }
    });
    EXPECT_EQ(StoredRows(), before);
    return status;
  }
};

struct DamageCase {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> rows;
};

TEST_F(LoadTest, DamagedRowsAndBrokenLinksAreRefusedWith62) {
  const std::string good = Blob(1, {}, {});
  std::string truncated = Blob(2, {1}, {}, 5);
  truncated.pop_back();
  Operation probe;
  ASSERT_FALSE(probe.ParseFromString(truncated));
  Operation mismatched = CreateOp(1, {});
  *mismatched.mutable_initial_item() = State(1, {});
  mismatched.mutable_initial_item()->set_etag("a");
  mismatched.mutable_final_item()->set_etag("b");
  mismatched.set_id(1);
  Operation no_id = CreateOp(1, {});

  const std::vector<DamageCase> cases = {
      {"truncated blob", {{1, good}, {2, truncated}}},
      {"random bytes", {{1, std::string("\xff\xff\xff\x0f\x01", 5)}}},
      {"predecessor not older", {{2, Blob(2, {5}, {})}, {5, Blob(5, {}, {2})}}},
      {"duplicate successors", {{1, Blob(1, {}, {2, 2})}, {2, Blob(2, {1}, {})}}},
      {"link to a missing operation", {{2, Blob(2, {1}, {})}}},
      {"link one way only", {{1, good}, {2, Blob(2, {1}, {})}}},
      {"two rows with one id", {{1, good}, {2, good}}},
      {"etags differ", {{1, mismatched.SerializeAsString()}}},
      {"no id", {{1, no_id.SerializeAsString()}}},
  };
  testing::ScopedLogCapture capture;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Execute("DELETE FROM operations;");
    for (const auto& [id, blob] : c.rows) WriteRow(id, blob);
    EXPECT_EQ(Load(), kCorrupt);
  }
  // The same table with its links mended loads.
  Execute("DELETE FROM operations;");
  WriteRow(1, Blob(1, {}, {2}));
  WriteRow(2, Blob(2, {1}, {}));
  EXPECT_EQ(Load(), SUCCESS);
}

// Releasing what a refused load left must not let the store hand out an empty queue whose new
// ids would overwrite the stored rows.
TEST_F(LoadTest, TheEmptyQueueOfARefusedLoadTakesNothingAndIsNeverKept) {
  WriteRow(1, Blob(1, {}, {}));
  WriteRow(2, "broken");
  testing::ScopedLogCapture capture;
  InFlow([&](ExecutionContext* context) {
    std::unique_ptr<OperationQueue> holder;
    ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &holder, context), kCorrupt);
    EXPECT_EQ(holder->AddOperation(holder->end(), CreateOp(3, {})), INVALID_ARGUMENT);
    EXPECT_EQ(ReleaseOperationQueue(&holder, facade_.get(), context), SUCCESS);
    EXPECT_FALSE(facade_->has_released_operation_queue());
    EXPECT_EQ(AcquireOperationQueue(facade_.get(), &log_, &holder, context), kCorrupt);
  });
  EXPECT_EQ(StoredRows().size(), 2u);
}

// Flipped bytes in a stored queue either break a row (62) or give rows that still form a sound
// queue; never a crash, a half-built queue or a changed table.
TEST_F(LoadTest, MutatedBlobsLoadSoundlyOrNotAtAll) {
  ASSERT_EQ(WithQueue([](OperationQueue* queue) {
              queue->AddOperation(queue->end(), CreateOp(1, {}, kFolderMimeType));
              queue->AddOperation(queue->end(), CreateOp(2, {1}, kFolderMimeType));
              queue->AddOperation(queue->end(), CreateOp(3, {2}));
              queue->AddOperation(queue->end(), UpdateOp(3, {2}, {1}, "moved"));
            }),
            SUCCESS);
  const std::map<int64_t, std::string> original = StoredRows();
  ASSERT_EQ(original.size(), 4u);
  OnEngine([&] { facade_->KeepReleasedOperationQueue(nullptr); });
  testing::ScopedLogCapture capture;
  std::mt19937 random(7);
  int refused = 0;
  for (int round = 0; round < 150; ++round) {
    auto row = original.begin();
    std::advance(row, random() % original.size());
    std::string blob = row->second;
    for (int flips = 1 + random() % 3; flips > 0; --flips) {
      blob[random() % blob.size()] ^= static_cast<char>(1 + random() % 255);
    }
    if (random() % 4 == 0) blob.resize(random() % blob.size());
    WriteRow(row->first, blob);
    const Status status = Load();
    EXPECT_TRUE(status == SUCCESS || status == kCorrupt) << status;
    refused += status == kCorrupt;
    WriteRow(row->first, row->second);
    if (HasFailure()) break;
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(StoredRows(), original);
}

}  // namespace
}  // namespace brannic
