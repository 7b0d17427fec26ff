/*
 * Turns calls on a scroll list handle into calls on the held list, and its groups and suggestions
 * into serialized bytes. A peer may hold no list, so the methods test for one first and answer
 * with empty bytes, false or INVALID_ARGUMENT. Creation parses the query and passes it on with the
 * callbacks, which report the outcome.
 */
#include "client/android/scroll_list_peer.h"

#include "client/android/brannic_peer.h"
#include "client/android/message_parsing.h"
#include "client/base/logging.h"
#include "client/proto/http_scroll.pb.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/scroll_list_peer";

}  // namespace

std::string ScrollListPeer::Groups() {
  if (!list_) return std::string();
  ScrollListGroupsResponse response;
  for (const ScrollListGroupRecord& record : list_->GetGroups()) {
    ScrollListGroup* group = response.add_group();
    group->set_start_index(record.start);
    group->set_item_count(record.count);
    *group->mutable_first_item() = record.first_item;
    // A label outside the enum becomes KIND_0, so the message carries only kinds the schema knows.
    group->set_kind(ScrollListGroup::Kind_IsValid(record.label)
                        ? static_cast<ScrollListGroup::Kind>(record.label)
                        : ScrollListGroup::KIND_0);
  }
  return response.SerializePartialAsString();
}

std::string ScrollListPeer::Suggestions() {
  return list_ ? list_->GetSuggestions().SerializePartialAsString() : std::string();
}

void ScrollListPeer::GetItem(int32_t position, ScrollList::ItemCallback done) {
  // The sign is tested before the cast: -1 as a size_t would be a huge index. The refusal calls
  // `done` before returning.
  if (!list_ || position < 0) return done(fenwel::ds::Item(), INVALID_ARGUMENT);
  list_->GetItem(static_cast<size_t>(position), std::move(done));
}

fenwel::ds::Item ScrollListPeer::TryGetItem(int32_t position, Status* status) {
  if (!list_ || position < 0) {
    *status = INVALID_ARGUMENT;
    return fenwel::ds::Item();
  }
  return list_->TryGetItem(static_cast<size_t>(position), status);
}

bool ScrollListPeer::HasMore() { return list_ && list_->HasMore(); }

void ScrollListPeer::LoadMore(ScrollList::ChangeCallback done) {
  if (!list_) return done(INVALID_ARGUMENT, "No scroll list");
  list_->LoadMore(std::move(done));
}

void DispatchCreateScrollList(BrannicPeer* client, std::string_view query_bytes, int32_t batch_size,
                              int32_t window_size, bool lax, ScrollList::CreatedCallback on_created,
                              ScrollList::ChangeCallback on_status,
                              ScrollList::ResetCallback on_reset, const ScrollListMaker& make) {
  fenwel::ds::ItemQueryRequest query;
  // The null test comes first, so the bytes are parsed only when there is a client to use them. On
  // refusal only `on_created` is called, before this function returns.
  if (client == nullptr || !ParseRequest(query_bytes, &query)) {
    BRANNIC_LOG(ERROR, "Scroll list refused: no client or a query that does not parse");
    on_created(INVALID_ARGUMENT, "Invalid scroll list request", false, nullptr);
    return;
  }
  // A given maker takes the place of ScrollList::Create and gets the same arguments. The callbacks
  // are moved into one of the two, so the branch must return.
  if (make) {
    make(client->facade(), query, batch_size, window_size, lax, std::move(on_created),
         std::move(on_status), std::move(on_reset));
    return;
  }
  ScrollList::Create(client->facade(), query, batch_size, window_size, lax, std::move(on_created),
                     std::move(on_status), std::move(on_reset));
}

}  // namespace brannic::jni
