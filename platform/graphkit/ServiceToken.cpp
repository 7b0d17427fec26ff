/*
 * Implements the tokens that the factory functions hand out. The simple ones pass cancel to a
 * shared target, to a list in order, or nowhere. The updating token keeps its target and cancelled
 * flag under one mutex and moves a target out before cancelling or releasing it, so no target code
 * runs while the lock is held.
 */
#include "graphkit/ServiceToken.h"

#include <utility>

namespace velkor::mobile::graphstore {

namespace {

class WrappingToken : public ServiceToken {
 public:
  explicit WrappingToken(std::shared_ptr<ServiceToken> target) : target_(std::move(target)) {}
  void cancel() override {
    if (target_) target_->cancel();
  }

 private:
  std::shared_ptr<ServiceToken> target_;
};

class CompoundToken : public ServiceToken {
 public:
  explicit CompoundToken(std::vector<std::unique_ptr<ServiceToken>>&& tokens)
      : tokens_(std::move(tokens)) {}
  void cancel() override {
    for (auto& token : tokens_) {
      // Null entries are allowed and skipped.
      if (token) token->cancel();
    }
  }

 private:
  std::vector<std::unique_ptr<ServiceToken>> tokens_;
};

class EmptyToken : public ServiceToken {
 public:
  void cancel() override {}
};

}  // namespace

ServiceToken::~ServiceToken() = default;

UpdatingToken::UpdatingToken(std::unique_ptr<ServiceToken> target) : target_(std::move(target)) {}

UpdatingToken::~UpdatingToken() = default;

void UpdatingToken::cancel() {
  // Declared outside the locked block so that the target is also destroyed after the mutex is
  // released.
  std::unique_ptr<ServiceToken> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated cancel stops here, so a target is cancelled at most once by this token.
    if (cancelled_) return;
    cancelled_ = true;
    target = std::move(target_);
  }
  // Outside the lock: a target's cancel may call back into code that updates this token.
  if (target) target->cancel();
}

void UpdatingToken::updateToken(std::unique_ptr<ServiceToken> target) {
  // Holds the old target until the lock is gone; the return below unlocks first and destroys this
  // second.
  std::unique_ptr<ServiceToken> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!cancelled_) {
      replaced = std::move(target_);
      target_ = std::move(target);
      return;
    }
  }
  // Reached only when the token was already cancelled; the new target is cancelled on the updating
  // thread and never stored.
  if (target) target->cancel();
}

bool UpdatingToken::isCancelled() const {
  // A false answer may be outdated as soon as it returns; a true one is final.
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

std::unique_ptr<UpdatingToken> ServiceTokenUtil::updatingToken(
    std::unique_ptr<ServiceToken> target) {
  return std::make_unique<UpdatingToken>(std::move(target));
}

std::unique_ptr<ServiceToken> ServiceTokenUtil::wrappingToken(
    std::shared_ptr<ServiceToken> target) {
  return std::make_unique<WrappingToken>(std::move(target));
}

std::unique_ptr<ServiceToken> ServiceTokenUtil::compoundToken(
    std::vector<std::unique_ptr<ServiceToken>>&& tokens) {
  return std::make_unique<CompoundToken>(std::move(tokens));
}

std::unique_ptr<ServiceToken> ServiceTokenUtil::emptyToken() {
  return std::make_unique<EmptyToken>();
}

}  // namespace velkor::mobile::graphstore
