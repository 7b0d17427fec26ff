// One entry of a scroll list and one display group of its entries.
#pragma once

#include <cstdint>

#include "client/proto/item.pb.h"

namespace brannic {

struct ScrollListEntry {
  fenwel::ds::Item item;
  bool fetched = false;   // the item holds every requested field
  bool fetching = false;  // a fetch by id is under way
};

struct ScrollListGroupRecord {
  int32_t start = 0;
  int32_t count = 0;
  fenwel::ds::Item first_item;
  int32_t label = 0;
};

}  // namespace brannic
