// The per-thread request context: a shared object that follows a piece of work from the thread
// that scheduled it to the thread that runs it, so continuations see their caller's context.
#pragma once

#include <memory>

#include "wemble/WembleExport.h"

namespace wemble {

class WEMBLE_EXPORT RequestContext {
 public:
  virtual ~RequestContext();

  // The calling thread's current context (may be null).
  static std::shared_ptr<RequestContext>& getStaticContext();
  // Installs `context` on the calling thread; returns the one it replaces.
  static std::shared_ptr<RequestContext> setContext(std::shared_ptr<RequestContext> context);
  static std::shared_ptr<RequestContext> saveContext() { return getStaticContext(); }
};

// Installs a context for the guard's scope and puts the previous one back at its end.
class WEMBLE_EXPORT RequestContextScopeGuard {
 public:
  // A new, empty context.
  RequestContextScopeGuard();
  explicit RequestContextScopeGuard(std::shared_ptr<RequestContext> context);
  ~RequestContextScopeGuard();

  RequestContextScopeGuard(const RequestContextScopeGuard&) = delete;
  RequestContextScopeGuard& operator=(const RequestContextScopeGuard&) = delete;

 private:
  std::shared_ptr<RequestContext> previous_;
};

}  // namespace wemble
