// A transport that runs every touch of the transport it wraps, and of that transport's requests,
// on one thread (the transport executor), while requests are issued and their asynchronous
// completions arrive on another (the task executor). Without a transport executor the wrapped
// transport is touched on the caller's thread, and only its answers are brought back: every
// asynchronous completion comes on the task executor, whatever thread the transport finished
// on. The cloud data source wraps the platform transport in it, with a cloud thread or without.
//
// Every answer the host's objects may give on a thread of their own reaches the client's code on
// the task executor, through the one posting step of this file:
// - a transport's asynchronous completion (`done` of DoExecuteAsync):
// CrossThreadTransportDecorator;
// - a credential's RefreshAsync, and with it the answer of the refresh flow bound to an OAuth2
//   credential, which that credential hands on as it comes: CrossThreadCredential;
// - the decisions of the host's error handler (the transport options' error_handler):
//   OnTransportErrorAsync, OnRedirectAsync, OnHttpErrorAsync and OnCredentialRefreshed, which
//   the decorator's requests reach through a wrapper of that handler in the decorator's options;
// - the body reads and length of an upload (AsyncDataReader), answered by the content cache's
//   disk thread: the client's own body (AsyncDataReaderFromInputStream) posts each answer to
//   the task executor before it touches anything of the client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/transport/http_transport.h"

namespace brannic::fenwel_api {

// A queue whose Take waits for an element, or answers none once it is closed. Closing drops
// what is left: nobody can take it any more.
template <typename T>
class BlockingQueue {
 public:
  // False (and `element` is destroyed) when the queue is closed.
  bool Push(T element) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(element));
    changed_.notify_one();
    return true;
  }
  std::optional<T> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!queue_.empty()) {
        T element = std::move(queue_.front());
        queue_.pop_front();
        return element;
      }
      if (closed_) return std::nullopt;
      changed_.wait(lock);
    }
  }
  void Close() {
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// Callers waiting each on a queue of its own, all released at once by CloseAll; one added after
// CloseAll is closed at once.
class Waiters {
 public:
  void Add(const std::shared_ptr<BlockingQueue<char>>& waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
      waiter->Close();
      return;
    }
    waiters_.insert(waiter);
  }
  void Remove(const std::shared_ptr<BlockingQueue<char>>& waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.erase(waiter);
  }
  void CloseAll() {
    std::set<std::shared_ptr<BlockingQueue<char>>> waiters;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      waiters.swap(waiters_);
    }
    for (const auto& waiter : waiters) waiter->Close();
  }

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<BlockingQueue<char>>> waiters_;
  bool closed_ = false;
};

class FILESYNC_EXPORT CrossThreadTransportDecorator : public sparrin::client::HttpTransport {
 public:
  // The two runners must be different, each with a thread of its own; `transport_executor` may
  // be null (the caller's thread serves). Must outlive every task it posted to the transport
  // executor.
  CrossThreadTransportDecorator(std::shared_ptr<sparrin::client::HttpTransport> wrapped,
                                std::shared_ptr<TaskRunner> transport_executor,
                                std::shared_ptr<TaskRunner> task_executor);
  ~CrossThreadTransportDecorator() override;

  // Releases every waiting caller at once; the wrapped transport is shut down later on the
  // transport executor. Asynchronous executions still under way, and any begun later, end
  // ABORTED on the task executor.
  void Shutdown() override;
  // Waits for the real request to be made on the transport executor (not after Shutdown).
  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string& method) override;
  // The wrapped transport prepares the real request as the outer one stands (body and
  // credential too), on the transport executor; what it changes holds for every attempt of the
  // request. The observer lent to the wrapped transport hears of every attempt of its requests.
  void OnRequestPrepared(sparrin::client::HttpRequest* request) override;
  // The wrapped transport's host is the one that sends, and signs.
  bool HostSignsRequests() const override { return wrapped_transport_->HostSignsRequests(); }

  sparrin::client::HttpTransport* wrapped_transport() const { return wrapped_transport_.get(); }
  // The wrapped transport, for a decorator over other threads to wrap in place of this one.
  std::shared_ptr<sparrin::client::HttpTransport> shared_wrapped_transport() const {
    return wrapped_transport_;
  }

 private:
  friend class CrossThreadHttpRequest;

  CrossThreadTransportDecorator(
      std::shared_ptr<sparrin::client::HttpTransport> wrapped,
      std::shared_ptr<TaskRunner> transport_executor, std::shared_ptr<TaskRunner> task_executor,
      std::unique_ptr<sparrin::client::HttpTransportErrorHandler> error_handler);

  // True when the caller runs on the transport executor's own thread, or there is none: a hop
  // there would wait for itself, so it runs inline.
  bool OnTransportThread() const;

  // The host's error handler, whose decisions it brings to the task executor; null without one.
  std::unique_ptr<sparrin::client::HttpTransportErrorHandler> error_handler_;
  // Shared with the posted shutdown, which may run after the decorator is gone.
  std::shared_ptr<sparrin::client::HttpTransport> wrapped_transport_;
  std::shared_ptr<TaskRunner> transport_executor_;  // null: the caller's thread
  std::shared_ptr<TaskRunner> task_executor_;
  // Read by tasks that outlive their waiters: set once by Shutdown.
  std::shared_ptr<std::atomic<bool>> shut_down_;
  BlockingQueue<std::unique_ptr<sparrin::client::HttpRequest>> new_requests_;
  BlockingQueue<char> completions_;
  std::shared_ptr<Waiters> waiters_;  // callers waiting for a request to be prepared
};

// The host's credential as the client's requests and batches use it: a refresh answers on the
// task executor, whether the host's credential (or its flow) answers at once, on a thread of its
// own or late, and once, however often it answers; an answer that comes once the task executor
// is stopped or gone is ABORTED. The rest goes straight to the host's credential.
class FILESYNC_EXPORT CrossThreadCredential : public sparrin::client::AuthorizationCredential {
 public:
  // `transport_executor` may be null, as for the transport decorator.
  CrossThreadCredential(std::shared_ptr<sparrin::client::AuthorizationCredential> wrapped,
                        std::shared_ptr<TaskRunner> transport_executor,
                        std::shared_ptr<TaskRunner> task_executor);
  ~CrossThreadCredential() override;

  std::string type() const override;
  sparrin::client::Status Refresh() override;
  void RefreshAsync(std::function<void(sparrin::client::Status)> callback) override;
  sparrin::client::Status AuthorizeRequest(sparrin::client::HttpRequest* request) override;

  sparrin::client::AuthorizationCredential* wrapped() const { return wrapped_.get(); }

 private:
  std::shared_ptr<sparrin::client::AuthorizationCredential> wrapped_;
  std::shared_ptr<TaskRunner> transport_executor_;
  std::shared_ptr<TaskRunner> task_executor_;
};

}  // namespace brannic::fenwel_api
