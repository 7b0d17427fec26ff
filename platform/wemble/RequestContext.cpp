/*
 * Keeps one current context per thread in a thread_local slot. setContext() swaps a new one in and
 * returns the old, which a scope guard stores and puts back on destruction. Guards must therefore
 * end in reverse order, on the thread that made them.
 */
#include "wemble/RequestContext.h"

#include <utility>

namespace wemble {

RequestContext::~RequestContext() = default;

std::shared_ptr<RequestContext>& RequestContext::getStaticContext() {
  thread_local std::shared_ptr<RequestContext> current;
  return current;
}

std::shared_ptr<RequestContext> RequestContext::setContext(
    std::shared_ptr<RequestContext> context) {
  std::shared_ptr<RequestContext>& current = getStaticContext();
  std::swap(current, context);
  return context;
}

RequestContextScopeGuard::RequestContextScopeGuard()
    : RequestContextScopeGuard(std::make_shared<RequestContext>()) {}

RequestContextScopeGuard::RequestContextScopeGuard(std::shared_ptr<RequestContext> context)
    : previous_(RequestContext::setContext(std::move(context))) {}

RequestContextScopeGuard::~RequestContextScopeGuard() {
  RequestContext::setContext(std::move(previous_));
}

}  // namespace wemble
