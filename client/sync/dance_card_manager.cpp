/*
 * Keeps one card per stable id and judges its age by the wall clock when it is asked for. Adding,
 * taking and checking drop a stale card they meet; the search by title ignores age. Cards nobody
 * asks about are left to a delayed sweep, which an added card schedules and which schedules itself
 * again while cards remain.
 */
#include "client/sync/dance_card_manager.h"

#include <unordered_map>
#include <utility>

#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/dance_card_manager";

struct DanceCard {
  std::string title;
  StableIdOrderedSet parent_stable_ids;
  int64_t created_ms = 0;
};

class DanceCardManagerImpl : public DanceCardManager,
                             public std::enable_shared_from_this<DanceCardManagerImpl> {
 public:
  DanceCardManagerImpl(TaskRunner* runner, Clock* clock) : runner_(runner), clock_(clock) {
    cards_.max_load_factor(1.0f);
  }

  Status AddDanceCard(int64_t stable_id, std::string title,
                      StableIdOrderedSet parent_stable_ids) override {
    auto found = cards_.find(stable_id);
    if (found != cards_.end()) {
      if (Fresh(found->second)) return kNoFreshDanceCard;
      cards_.erase(found);
    }
    cards_.emplace(stable_id, DanceCard{std::move(title), std::move(parent_stable_ids), NowMs()});
    ScheduleGarbageCollection();
    return SUCCESS;
  }

  void RemoveDanceCard(int64_t stable_id) override { cards_.erase(stable_id); }

  Status TakeDanceCard(int64_t stable_id) override {
    auto found = cards_.find(stable_id);
    if (found == cards_.end()) return kNoFreshDanceCard;
    // Read before the erase, which destroys the card. A stale card is removed too, so no card can
    // be taken twice.
    const bool fresh = Fresh(found->second);
    cards_.erase(found);
    return fresh ? SUCCESS : kNoFreshDanceCard;
  }

  bool HasDanceCard(int64_t stable_id) override {
    auto found = cards_.find(stable_id);
    if (found == cards_.end()) return false;
    if (Fresh(found->second)) return true;
    cards_.erase(found);
    return false;
  }

  bool FindDanceCard(const std::string& title, const StableIdOrderedSet& parent_stable_ids,
                     int64_t* stable_id, StableIdOrderedSet* card_parent_stable_ids) override {
    // The map has no order, so which of several matching cards is found is unspecified. An empty
    // parent set matches nothing, and a miss leaves both outputs untouched.
    for (const auto& [id, card] : cards_) {
      if (card.title != title) continue;
      for (int64_t parent : parent_stable_ids) {
        if (card.parent_stable_ids.count(parent) == 0) continue;
        *card_parent_stable_ids = card.parent_stable_ids;
        *stable_id = id;
        return true;
      }
    }
    return false;
  }

 private:
  int64_t NowMs() const { return clock_->WallMicros() / 1000; }
  // A card made in the future counts as fresh.
  bool Fresh(const DanceCard& card) const { return NowMs() - card.created_ms <= kCardLifetimeMs; }

  void ScheduleGarbageCollection() {
    const int64_t now = NowMs();
    // A pass scheduled less than 2000 ms ago is still to come, as each waits 15000. Adds at 10000
    // and 11000 share the pass at 25000, where the second card is 14000 old and stays for a later
    // one.
    if (now - last_gc_scheduled_ms_ < kSweepSpacingMs) return;
    last_gc_scheduled_ms_ = now;
    // Needs a manager owned by a shared_ptr, as MakeDanceCardManager makes it; otherwise the weak
    // pointer is empty and the pass does nothing.
    std::weak_ptr<DanceCardManagerImpl> weak = weak_from_this();
    runner_->PostDelayedTask(
        kCardLifetimeMs,
        runner_->WrapTask(Location("ScheduleGarbageCollection", kLogPath, __LINE__), [weak] {
          if (auto self = weak.lock()) self->CollectGarbage();
        }));
  }

  void CollectGarbage() {
    for (auto it = cards_.begin(); it != cards_.end();) {
      it = Fresh(it->second) ? std::next(it) : cards_.erase(it);
    }
    if (!cards_.empty()) ScheduleGarbageCollection();
  }

  TaskRunner* runner_;
  Clock* clock_;
  std::unordered_map<int64_t, DanceCard> cards_;
  int64_t last_gc_scheduled_ms_ = 0;
};

}  // namespace

std::shared_ptr<DanceCardManager> MakeDanceCardManager(TaskRunner* runner, Clock* clock) {
  return std::make_shared<DanceCardManagerImpl>(runner, clock);
}

}  // namespace brannic
