// Our layer for the in-house HTTP client: requests, response heads, body buffers, the callbacks
// a request reports through, request tokens (plain, forwarding and weak) and the service that
// sends requests. Callbacks of one request run on the executor given with it, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ferlan/FerlanExport.h"
#include "omnil/executor/SerialExecutor.h"
#include "wemble/Optional.h"

namespace velkor::ferlan {

using FerlanHeaders = std::vector<std::pair<std::string, std::string>>;

struct FerlanRequest {
  std::string url;
  std::string method = "GET";
  FerlanHeaders headers = {};
  std::string body = {};  // sent with its length when not empty
  // The most body bytes the request takes (0: no limit). A longer answer stops where it would
  // pass the limit and ends with the error kFerlanBodyTooLarge, so no more of it is read or
  // handed on than the limit.
  int64_t maxBodyBytes = 0;
};

struct FerlanResponse {
  uint16_t statusCode = 0;
  FerlanHeaders headers;
};

class FERLAN_EXPORT FerlanBuffer {
 public:
  explicit FerlanBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
  const char* data() const { return bytes_.data(); }
  std::size_t length() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

struct FerlanSummary {
  int64_t bodyBytes = 0;
};

// Categories: 1 transport failure, 2 cancelled by the caller, 3 reported by a user of the
// client on its own behalf.
struct FerlanError {
  int category = 0;
  std::string domain;
  int code = 0;
  std::string detail;
};

constexpr int kFerlanErrorTransport = 1;
constexpr int kFerlanErrorCancelled = 2;
constexpr int kFerlanErrorUser = 3;

// The error of an answer longer than its request's maxBodyBytes: a transport failure of this
// domain and code.
constexpr const char* kFerlanDomain = "ferlan";
constexpr int kFerlanBodyTooLarge = -1;

class FERLAN_EXPORT FerlanCallbacks {
 public:
  virtual ~FerlanCallbacks();
  virtual void onRequestSent() = 0;
  virtual void onUploadProgress(int64_t sent, int64_t total) = 0;
  virtual void onResponse(FerlanResponse&& response) = 0;
  virtual void onBody(std::unique_ptr<const FerlanBuffer> buffer) = 0;
  virtual void onEOM(FerlanSummary&& summary) = 0;
  virtual void onError(const FerlanError& error) = 0;
  virtual void onRetry() = 0;
};

class FERLAN_EXPORT FerlanRequestToken {
 public:
  virtual ~FerlanRequestToken();
  virtual void cancel() = 0;
};

// Forwards a cancel to whichever child token is current. A cancel is for good: a child installed
// after it, by an update under way or a later one, is cancelled as it is installed.
// cancelCurrentChild cancels only the current child, for a request cancelled in order to be sent
// again.
class FERLAN_EXPORT FerlanRepeatingForwardingRequestToken : public FerlanRequestToken {
 public:
  class FERLAN_EXPORT Updater {
   public:
    explicit Updater(FerlanRepeatingForwardingRequestToken& token) : token_(token) {}
    void updateChildToken(std::unique_ptr<FerlanRequestToken> child);

   private:
    FerlanRepeatingForwardingRequestToken& token_;
  };

  explicit FerlanRepeatingForwardingRequestToken(std::unique_ptr<FerlanRequestToken> child);
  void cancel() override;
  Updater beginTokenUpdate();
  void cancelCurrentChild();
  bool isCancelled() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<FerlanRequestToken> child_;
  bool cancelled_ = false;
};

// Reaches its target only while the target still exists.
class FERLAN_EXPORT FerlanWeakRequestToken : public FerlanRequestToken {
 public:
  explicit FerlanWeakRequestToken(std::weak_ptr<FerlanRequestToken> target)
      : target_(std::move(target)) {}
  void cancel() override;

 private:
  std::weak_ptr<FerlanRequestToken> target_;
};

// Per-request observer slot of the client; no user here fills it.
class FerlanRequestObserver;

class FERLAN_EXPORT FerlanService {
 public:
  virtual ~FerlanService();
  virtual std::unique_ptr<FerlanRequestToken> sendRequest(
      FerlanRequest request, std::shared_ptr<FerlanRequestObserver> observer,
      std::unique_ptr<FerlanCallbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) = 0;
};

namespace detail {
// The value of the first header of that name (names compare without regard to case).
FERLAN_EXPORT wemble::Optional<std::string> findFirstHeaderByNameHelper(
    const FerlanHeaders& headers, const std::string& name);
}  // namespace detail

}  // namespace velkor::ferlan
