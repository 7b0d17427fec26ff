// The peer of a leanbridge__ScrollList handle and the parse step of the list's creation.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/FileSyncExport.h"
#include "client/livelist/scroll_list.h"

namespace brannic::jni {

class BrannicPeer;

class FILESYNC_EXPORT ScrollListPeer {
 public:
  explicit ScrollListPeer(std::shared_ptr<ScrollList> list) : list_(std::move(list)) {}
  virtual ~ScrollListPeer() = default;

  // Serialized ScrollListGroupsResponse; empty without a list.
  std::string Groups();
  // Serialized QuerySuggestions; empty without a list.
  std::string Suggestions();
  // Without a list: an empty item with status 14, as past the end.
  void GetItem(int32_t position, ScrollList::ItemCallback done);
  fenwel::ds::Item TryGetItem(int32_t position, Status* status);
  bool HasMore();
  void LoadMore(ScrollList::ChangeCallback done);
  const std::shared_ptr<ScrollList>& list() const { return list_; }

 private:
  std::shared_ptr<ScrollList> list_;
};

// The creation's parse and dispatch: bytes that do not parse, or no client, answer
// INVALID_ARGUMENT through `on_created` with a peer that holds no list.
using ScrollListMaker = std::function<void(
    std::weak_ptr<Brannic>, const fenwel::ds::ItemQueryRequest&, int32_t, int32_t, bool,
    ScrollList::CreatedCallback, ScrollList::ChangeCallback, ScrollList::ResetCallback)>;
FILESYNC_EXPORT void DispatchCreateScrollList(BrannicPeer* client, std::string_view query,
                                              int32_t batch_size, int32_t window_size, bool lax,
                                              ScrollList::CreatedCallback on_created,
                                              ScrollList::ChangeCallback on_status,
                                              ScrollList::ResetCallback on_reset,
                                              const ScrollListMaker& make = nullptr);

}  // namespace brannic::jni
