// A serial executor without a thread: a task runs on the thread that adds it, at once when the
// executor is idle. A task added while another runs (from it or from another thread) waits in
// a queue that the running thread works off, so tasks still never overlap and keep their order.
#pragma once

#include <deque>
#include <mutex>

#include "omnil/executor/OmnilExecutorExport.h"
#include "omnil/executor/SerialExecutor.h"

namespace velkor::mobile::omnil::executor {

class OMNIL_EXECUTOR_EXPORT InlineSerialExecutor final : public SerialExecutor {
 public:
  InlineSerialExecutor();
  ~InlineSerialExecutor() override;

  // Thread-safe. A task that throws is logged; the next task still runs.
  void add(Func func) override;

 private:
  std::mutex mutex_;
  std::deque<Func> queue_;
  bool running_ = false;
};

}  // namespace velkor::mobile::omnil::executor
