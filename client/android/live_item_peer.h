// Native objects Java holds by handle to read query results: a live item (one item read field by
// field), a query page and a scroll list. Each peer is what its natives call; a page or list peer
// that holds nothing answers empty.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"

namespace brannic::jni {

// A snapshot of one item.
class FILESYNC_EXPORT LiveItemPeer {
 public:
  explicit LiveItemPeer(fenwel::ds::Item item) : item_(std::move(item)) {}
  virtual ~LiveItemPeer() = default;

  const fenwel::ds::Item& item() const { return item_; }
  // The first owner's name; empty without owners.
  std::string Owner() const;
  // The sharing user's name, empty when the item names none.
  std::string SharingUser() const;
  bool Pinned() const;
  // The folder features joined by "|".
  std::string FolderFeatures() const;
  // 2^space added per space below 32, in unsigned arithmetic so that space 31 cannot overflow.
  uint32_t SpacesBitset() const;
  // -1 when the item has no colour.
  int64_t FolderColorRgb() const;

 private:
  fenwel::ds::Item item_;
};

}  // namespace brannic::jni
