// Cancellable tokens handed out for running work (queries, subscriptions) and the helpers that
// combine them. Destroying a token never cancels it; only cancel() does.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace velkor::mobile::graphstore {

class ServiceToken {
 public:
  virtual ~ServiceToken();
  virtual void cancel() = 0;
};

// A token whose target can be replaced while it is held by the caller. Once cancelled, it stays
// cancelled: a target set afterwards is cancelled at once. A replaced target is released without
// being cancelled. Safe to use from any thread.
class UpdatingToken : public ServiceToken {
 public:
  explicit UpdatingToken(std::unique_ptr<ServiceToken> target);
  ~UpdatingToken() override;

  void cancel() override;
  void updateToken(std::unique_ptr<ServiceToken> target);
  bool isCancelled() const;

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::unique_ptr<ServiceToken> target_;
};

class ServiceTokenUtil {
 public:
  // A token whose target is `target` (may be null) until updateToken changes it.
  static std::unique_ptr<UpdatingToken> updatingToken(std::unique_ptr<ServiceToken> target);
  // A token that forwards cancel() to a shared token.
  static std::unique_ptr<ServiceToken> wrappingToken(std::shared_ptr<ServiceToken> target);
  // One token whose cancel() cancels each of `tokens` in order.
  static std::unique_ptr<ServiceToken> compoundToken(
      std::vector<std::unique_ptr<ServiceToken>>&& tokens);
  // A token whose cancel() does nothing.
  static std::unique_ptr<ServiceToken> emptyToken();
};

}  // namespace velkor::mobile::graphstore
