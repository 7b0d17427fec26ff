// Executors of the API-client library: the queues on which asynchronous HTTP attempts and their
// completion callbacks run. The default for both is one inline executor that runs every closure
// at once on the calling thread.
#pragma once

#include <memory>

#include "sparrin/SparrinExport.h"
#include "syncbase/callback.h"

namespace sparrin::client {

using brannic::base::Closure;

class SPARRIN_EXPORT Executor {
 public:
  virtual ~Executor() = default;
  // Runs or queues the closure.
  virtual void Add(std::unique_ptr<Closure> closure) = 0;
  // False when the executor refuses the closure (which is then destroyed unrun).
  virtual bool TryAdd(std::unique_ptr<Closure> closure) = 0;
};

// The process-wide inline executor, made once on first use; it always accepts.
SPARRIN_EXPORT Executor* DefaultExecutor();
SPARRIN_EXPORT Executor* DefaultCallbackExecutor();

}  // namespace sparrin::client
