/*
 * Turns a constant list of task names into the rows that say which earlier tasks a new one waits
 * for. MakeEngineTaskConflictTable converts the text rows to hashed keys, Find picks the row of
 * the new task, and Lists then tests an earlier task against that row. Names match as whole
 * strings, so the startup and poll fetches are separate kinds.
 */
#include "client/sync/task_conflict_table.h"

#include <initializer_list>

namespace brannic {
namespace {

// Rows stay plain text here, and the strings and hashes of TaskKey are made only when a table is
// built. The arrays behind the braced lists live as long as kEngineRows itself.
struct RowText {
  const char* key;
  std::initializer_list<const char*> conflicts;
};

// Not symmetric on purpose: Close and Write list neither Init nor ResetMerge, the poll fetch
// lists neither Commit nor Push, and Push lists neither fetch.
const RowText kEngineRows[] = {
    {kInitTaskName, {}},
    {kStartupFetchTaskName, {kInitTaskName, kStartupFetchTaskName}},
    {kCommitTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName,
      kPessimisticTaskName, kWriteContentTaskName, kCloseTaskName, kOpenTaskName}},
    {kMergeTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName, kOpenTaskName,
      kCloseTaskName, kReadContentTaskName, kWriteContentTaskName, kPessimisticTaskName,
      kPushTaskName}},
    {kResetCacheMergeTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName, kPollFetchTaskName,
      kPessimisticTaskName}},
    {kPessimisticTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName, kPushTaskName,
      kPessimisticTaskName}},
    {kPushTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName, kPushTaskName,
      kPessimisticTaskName}},
    {kPollFetchTaskName,
     {kInitTaskName, kStartupFetchTaskName, kMergeTaskName, kResetCacheMergeTaskName,
      kPollFetchTaskName}},
    {kOpenTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName, kCloseTaskName,
      kOpenTaskName}},
    {kFetchThumbnailTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName,
      kFetchThumbnailTaskName}},
    {kCloseTaskName,
     {kReadContentTaskName, kWriteContentTaskName, kFetchContentTaskName, kMergeTaskName,
      kCommitTaskName, kOpenTaskName, kCloseTaskName}},
    {kReadContentTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName, kOpenTaskName,
      kReadContentTaskName, kWriteContentTaskName, kFetchContentTaskName, kCloseTaskName}},
    {kWriteContentTaskName,
     {kCommitTaskName, kReadContentTaskName, kWriteContentTaskName, kOpenTaskName, kCloseTaskName,
      kFetchContentTaskName, kMergeTaskName}},
    {kFetchContentTaskName,
     {kInitTaskName, kCommitTaskName, kMergeTaskName, kResetCacheMergeTaskName,
      kReadContentTaskName, kWriteContentTaskName, kOpenTaskName, kCloseTaskName,
      kFetchContentTaskName}},
};

}  // namespace

// Answers for one direction only. The poll fetch row lists MergeTask, so a poll waits for an
// earlier merge, but the MergeTask row does not list the poll fetch, so a merge does not wait for
// an earlier poll.
bool TaskConflictRow::Lists(const TaskKey& other) const {
  for (const TaskKey& conflict : conflicts) {
    if (conflict == other) return true;
  }
  return false;
}

// The pointer refers into rows_, so it must not be used after the table is destroyed or assigned
// to.
const TaskConflictRow* TaskConflictTable::Find(const TaskKey& key) const {
  for (const TaskConflictRow& row : rows_) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// Builds a new table on each call, so a caller that looks up rows repeatedly should keep the one
// it got. Row order is preserved, and Find stops at the first match, so a second row with the same
// key would never be reached.
TaskConflictTable MakeEngineTaskConflictTable() {
  std::vector<TaskConflictRow> rows;
  for (const RowText& text : kEngineRows) {
    // Creating the key computes its hash once, which later comparisons reuse.
    TaskConflictRow row{TaskKey(text.key), {}};
    for (const char* conflict : text.conflicts) row.conflicts.emplace_back(conflict);
    rows.push_back(std::move(row));
  }
  return TaskConflictTable(std::move(rows));
}

}  // namespace brannic
