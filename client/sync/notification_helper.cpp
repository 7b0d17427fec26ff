/*
 * Gathers change records and hands them to the observer as one response. Appending sets the member
 * flag and stores the records; Deliver empties the list, sorts it if an order was given, folds
 * foldable records of one stable id, then calls the observer. Sorting has to precede folding,
 * since the fold goes by positions in the sorted list.
 */
#include "client/sync/notification_helper.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace brannic {
namespace {

bool StartsWithLocal(const std::string& id) { return id.rfind("local-", 0) == 0; }

// Empty changes (naming no item, carrying no state) and changes with texts or property edits of
// their own are delivered as they came.
bool Foldable(const fenwel::ds::ItemChange& change) {
  const bool empty = !change.has_item_id() && !change.has_item();
  return !empty && !change.has_opaque_text_5() && !change.has_opaque_text_6() &&
         change.local_only_property_size() == 0;
}

}  // namespace

void AppendItemsFlaggingMembers(NotificationHelper* helper, ItemChangeList changes) {
  for (auto& change : changes) {
    // Nulls are dropped here because the sort in Deliver dereferences each record.
    if (!change) continue;
    if (!helper->watched_ || helper->watched_->count(change->stable_id()) != 0) {
      change->set_opaque_flag_11(true);
    }
    helper->changes_.push_back(std::move(change));
  }
}

void NotificationHelper::Deliver() {
  // While muted the records stay collected, so a later call after unmuting still delivers them.
  if (changes_.empty() || muted_) return;
  ItemChangeList changes = std::move(changes_);
  // A moved-from vector has no specified content; clear() makes the next batch start empty.
  changes_.clear();
  fenwel::ds::ListChangesResponse response;
  response.set_status(fenwel::ds::SUCCESS);
  response.set_opaque_flag_8(mode_ == 0);

  if (!order_.empty()) {
    std::vector<std::pair<uint32_t, std::unique_ptr<fenwel::ds::ItemChange>>> ordered;
    ordered.reserve(changes.size());
    for (auto& change : changes) {
      auto found = order_.find(change->item_id());
      ordered.emplace_back(
          found == order_.end() ? std::numeric_limits<uint32_t>::max() : found->second,
          std::move(change));
    }
    // Stability keeps arrival order among records with equal positions, including unknown ids,
    // which share the maximum.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ordered.size(); ++i) changes[i] = std::move(ordered[i].second);
  }

  // The newest change of each stable id takes the place of the first, keeping a "local-" id.
  std::unordered_map<int64_t, size_t> last;
  last.reserve(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    // Later indexes overwrite earlier ones, leaving the last.
    if (changes[i] && Foldable(*changes[i])) last[changes[i]->stable_id()] = i;
  }
  std::unordered_set<int64_t> seen;
  seen.reserve(last.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!changes[i] || !Foldable(*changes[i])) continue;
    const int64_t stable_id = changes[i]->stable_id();
    if (!seen.insert(stable_id).second) {
      changes[i].reset();
      continue;
    }
    const size_t newest = last[stable_id];
    if (newest == i) continue;
    if (StartsWithLocal(changes[i]->item_id())) {
      changes[newest]->set_item_id(changes[i]->item_id());
    }
    if (StartsWithLocal(changes[i]->team_fenwel_id())) {
      changes[newest]->set_team_fenwel_id(changes[i]->team_fenwel_id());
    }
    // With one stable id at 0, 2 and 5, slot 0 takes record 5, slot 2 is reset, and slot 5 is null
    // when reached.
    changes[i] = std::move(changes[newest]);
  }
  // The response takes the records themselves rather than fresh ones swapped full.
  response.mutable_item_change()->Reserve(static_cast<int>(changes.size()));
  for (auto& change : changes) {
    if (change) response.mutable_item_change()->AddAllocated(change.release());
  }
  if (observer_) observer_(response);
}

}  // namespace brannic
