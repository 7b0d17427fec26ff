// A serial executor backed by one thread of its own. Destroying it runs every task already
// added (and those they add), then ends the thread; nothing added is lost.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "omnil/executor/OmnilExecutorExport.h"
#include "omnil/executor/SerialExecutor.h"

namespace velkor::mobile::omnil::executor {

class OMNIL_EXECUTOR_EXPORT ThreadSerialExecutor final : public SerialExecutor {
 public:
  // `name` names the thread (cut to the system's limit).
  explicit ThreadSerialExecutor(std::string name);
  // May run on the executor's own thread (a task dropping the last owner): the thread then
  // finishes the queue and ends by itself.
  ~ThreadSerialExecutor() override;

  ThreadSerialExecutor(const ThreadSerialExecutor&) = delete;
  ThreadSerialExecutor& operator=(const ThreadSerialExecutor&) = delete;

  // Thread-safe. A task that throws is logged; the next task still runs.
  void add(Func func) override;

  // Blocks until no task is queued or running, or until `timeout`; returns whether idle.
  // Requires: not called from a task of this executor.
  bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  const std::string& name() const;
  // Whether the caller runs on this executor's thread.
  bool isInExecutorThread() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velkor::mobile::omnil::executor
