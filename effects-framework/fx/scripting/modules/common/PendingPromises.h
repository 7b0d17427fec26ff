// Script promises that wait for a platform answer arriving as a future, filled on the service's
// own thread. A module hands the script the promise at once and settles it from its per-frame
// update: each look at a future has a deadline of now, so the rendering thread never waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/fx/scripting/PromiseFactory.h"

namespace plimo::fx::scripting::modules {

// Requires: used on the rendering thread only.
template <typename Answer>
class PendingPromises {
 public:
  // Turns a ready answer into the promise's value; a std::exception it throws rejects instead.
  using Converter = std::function<ScriptingValue(IScriptObjectCreator&, Answer)>;

  explicit PendingPromises(Converter converter) : converter_(std::move(converter)) {}

  // Replaces an earlier factory; the entries queued so far keep their promises.
  void setPromiseFactory(std::shared_ptr<api::IPromiseFactory> factory) {
    factory_ = std::move(factory);
  }

  // Queues the future behind a new promise and returns the promise's script object. A future
  // without state would fail every later poll, so it throws std::future_error (no_state) here
  // and nothing is queued; so does a call before the factory is set (std::logic_error).
  std::shared_ptr<IScriptingObject> add(std::future<Answer> future) {
    if (!future.valid()) throw std::future_error(std::future_errc::no_state);
    if (factory_ == nullptr) throw std::logic_error("promise asked for before initialize");
    std::shared_ptr<api::IPromise> promise = factory_->createPromise();
    std::shared_ptr<IScriptingObject> object = promise->getScriptObject();
    entries_.push_back(Entry{std::move(future), std::move(promise)});
    return object;
  }

  // Settles, in question order, every entry whose answer is ready (a deferred future runs here);
  // the others stay, however long they wait.
  void poll(IScriptObjectCreator& creator) {
    if (entries_.empty()) return;
    // Converting may run script (JSON.parse) that asks new questions: those join the end.
    std::vector<Entry> walking;
    walking.swap(entries_);
    size_t kept = 0;
    size_t next = 0;
    try {
      for (; next < walking.size(); ++next) {
        Entry& entry = walking[next];
        if (entry.future.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
          if (kept != next) walking[kept] = std::move(entry);
          ++kept;
          continue;
        }
        Entry settling = std::move(entry);
        settle(settling, creator);
      }
    } catch (...) {
      restore(walking, kept, next + 1);
      throw;
    }
    restore(walking, kept, walking.size());
  }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::future<Answer> future;
    std::shared_ptr<api::IPromise> promise;
  };

  void settle(Entry& entry, IScriptObjectCreator& creator) {
    ScriptingValue value;
    try {
      value = converter_(creator, entry.future.get());
    } catch (const std::exception& error) {
      entry.promise->reject(error);
      return;
    } catch (...) {
      // Dropped silently, the promise would never settle.
      entry.promise->reject(std::runtime_error("Unknown error"));
      return;
    }
    entry.promise->resolve(std::move(value));
  }

  // The waiting entries [0, kept) and the unvisited ones from `from` go back in front of what
  // was added meanwhile.
  void restore(std::vector<Entry>& walking, size_t kept, size_t from) {
    if (entries_.empty() && from >= walking.size()) {
      // The usual frame: nothing was added, and the list keeps its storage.
      walking.erase(walking.begin() + static_cast<std::ptrdiff_t>(kept), walking.end());
      entries_.swap(walking);
      return;
    }
    std::vector<Entry> merged;
    merged.reserve(kept + (walking.size() - std::min(from, walking.size())) + entries_.size());
    for (size_t i = 0; i < kept; ++i) merged.push_back(std::move(walking[i]));
    for (size_t i = from; i < walking.size(); ++i) merged.push_back(std::move(walking[i]));
    for (Entry& entry : entries_) merged.push_back(std::move(entry));
    entries_.swap(merged);
  }

  std::shared_ptr<api::IPromiseFactory> factory_;
  std::vector<Entry> entries_;
  Converter converter_;
};

// A future already holding the failure "<name> service is not available", for modules whose
// service the provider lacks: the promise rejects at the next poll like any failed answer.
template <typename Answer>
std::future<Answer> unavailableServiceAnswer(const std::string& name) {
  std::promise<Answer> promise;
  promise.set_exception(
      std::make_exception_ptr(std::runtime_error(name + " service is not available")));
  return promise.get_future();
}

// Sets a native function property on `object`.
inline void setFunction(IScriptObjectCreator& creator, IScriptingObject& object,
                        const std::string& name,
                        std::function<ScriptingValue(std::vector<ScriptingValue>)> function) {
  std::shared_ptr<INativeScriptingObject> callable = creator.createNativeObject(name);
  callable->setCallable([function = std::move(function)](INativeScriptingObject&, IScriptingObject*,
                                                         std::vector<ScriptingValue> arguments) {
    return function(std::move(arguments));
  });
  object.setProperty(name, std::shared_ptr<IScriptingObject>(std::move(callable)));
}

}  // namespace plimo::fx::scripting::modules
