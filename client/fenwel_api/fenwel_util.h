// What every caller of the remote files API shares: the field lists of the `fields` parameter,
// the conversion of the API's file resources into items, and the classification of a finished
// HTTP response into a client status (with the report to its request's token bucket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <json/value.h>

#include "client/FileSyncExport.h"
#include "client/common/token_bucket.h"
#include "client/proto/account.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/status.pb.h"
#include "sparrin/clients/cpp/data/jsoncpp_data.h"
#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/util/date_time.h"

namespace brannic::fenwel_api {

using ItemField = fenwel::ds::ItemFieldSelector;

// Statuses without a name in the status table.
constexpr Status kResponseTooLarge = static_cast<Status>(32);
constexpr Status kShareOutNotPermitted = static_cast<Status>(34);
constexpr Status kTfFileLimitExceeded = static_cast<Status>(35);
constexpr Status kDomainPolicyRestricted = static_cast<Status>(36);
constexpr Status kParseError = static_cast<Status>(55);
constexpr Status kHttpError = static_cast<Status>(57);

struct FILESYNC_EXPORT StatusWithMessage {
  Status status = kHttpError;
  std::string message = "Unknown error.";
};

// What the classification tells the token bucket its request drew from: success lets the
// capacity grow, throttling shrinks it.
class FILESYNC_EXPORT CapacityFeedback {
 public:
  virtual ~CapacityFeedback() = default;
  virtual void IncreaseCapacity() = 0;
  virtual void DecreaseCapacity() = 0;
  // The server asked for a pause before the next request (Retry-After).
  virtual void HoldFor(int64_t /*delay_ms*/) {}
};

// The feedback of a request that drew from `bucket`.
class BucketFeedback : public CapacityFeedback {
 public:
  explicit BucketFeedback(TokenBucket* bucket) : bucket_(bucket) {}
  void IncreaseCapacity() override { bucket_->IncreaseCapacity(); }
  void DecreaseCapacity() override { bucket_->DecreaseCapacity(); }
  void HoldFor(int64_t delay_ms) override { bucket_->HoldFor(delay_ms); }

 private:
  TokenBucket* bucket_;
};

// "kind" and the paths of the selectors, item-level or (with the flag) response-level.
FILESYNC_EXPORT std::string GenerateVesperaFieldName(const std::set<ItemField>& fields,
                                                     bool response_level);
FILESYNC_EXPORT std::string ItemFieldNames(const std::set<ItemField>& fields);
FILESYNC_EXPORT std::string ResponseFieldNames(const std::set<ItemField>& fields);

// Fills a fresh item from a file resource. Members of another JSON type than the API's are
// skipped.
FILESYNC_EXPORT void ConvertFileToItem(const sparrin::client::JsonCppData& file,
                                       fenwel::ds::Item* item);
FILESYNC_EXPORT void ConvertUserToPermission(const sparrin::client::JsonCppData& user,
                                             fenwel::ds::Permission* permission);
// The first eleven capability flags; ConvertFileToItem sets the rest.
FILESYNC_EXPORT void ConvertCapabilities(const sparrin::client::JsonCppData& capabilities,
                                         fenwel::ds::Capabilities* converted);
// A revision resource; its modified date in milliseconds, -1 when absent or invalid.
FILESYNC_EXPORT void ConvertRevision(const Json::Value& revision, fenwel::ds::Revision* converted);
// A team space resource as its root item; the caller reports a resource without an id.
FILESYNC_EXPORT void ConvertTeamFenwelToItem(const Json::Value& team, fenwel::ds::Item* item);
FILESYNC_EXPORT void ConvertSpellCorrections(const sparrin::client::JsonCppData& response,
                                             fenwel::ds::SpellResponse* spell);

// A null or non-text member reads as the empty text.
FILESYNC_EXPORT std::string TextMember(const Json::Value& object, const char* name);
// A decimal text or an integer; anything else reads as 0.
FILESYNC_EXPORT int64_t Int64Member(const Json::Value& object, const char* name);

FILESYNC_EXPORT std::optional<fenwel::ds::Role> ParsePermissionRole(std::string_view word);
FILESYNC_EXPORT std::optional<fenwel::ds::Permission::PermissionType> ParsePermissionType(
    std::string_view word);
FILESYNC_EXPORT fenwel::ds::Item::RecencyReason ParseRecencyReason(std::string_view word);
FILESYNC_EXPORT fenwel::ds::SpaceSpec::Space ParseSpace(std::string_view word);
FILESYNC_EXPORT fenwel::ds::SpellFragment::Status ParseSpellStatus(std::string_view word);

FILESYNC_EXPORT int64_t RfcDateToMillis(const sparrin::client::DateTime& date_time);
// "YYYY:MM:DD HH:MM:SS" as UTC; -1 for any other text.
FILESYNC_EXPORT int64_t ImageDateToMillis(std::string_view text);
// The invalid date-time for a negative value.
FILESYNC_EXPORT sparrin::client::DateTime MillisToDateTime(int64_t millis);

FILESYNC_EXPORT bool IsNetworkErrorCode(int32_t code);
FILESYNC_EXPORT bool IsHttpSuccessCode(int32_t http_code);

FILESYNC_EXPORT std::string HttpResponseErrorMessage(const sparrin::client::HttpResponse& response);
// The response outcome, and its body when logging asks for it.
FILESYNC_EXPORT void CloudStoreLog(sparrin::client::HttpResponse* response, const std::string& url);
// The pause a Retry-After header asks for, in milliseconds: its delta-seconds, or the time from
// the answer's own Date to its HTTP date (from `clock`'s wall time when the answer has no
// readable Date); 0 without one, for a date that has passed, and for a value that is neither.
FILESYNC_EXPORT int64_t RetryAfterMs(const sparrin::client::HttpResponse& response,
                                     Clock* clock = Clock::System());
// Replaces `result` with the response's classification, holding the bucket for a Retry-After of
// a 429 or 5xx answer; `bucket` may be null.
FILESYNC_EXPORT void PreProcessHttpResponse(sparrin::client::HttpResponse* response,
                                            StatusWithMessage* result, CapacityFeedback* bucket);
inline void PreProcessHttpResponse(sparrin::client::HttpResponse* response,
                                   StatusWithMessage* result, std::nullptr_t) {
  PreProcessHttpResponse(response, result, static_cast<CapacityFeedback*>(nullptr));
}
// The same, recorded into the session that a batch or pass shares between its part handlers.
FILESYNC_EXPORT void PreProcessHttpResponse(sparrin::client::HttpResponse* response,
                                            StatusWithMessage* result, TokenBucketSession* session);

}  // namespace brannic::fenwel_api
