#include "client/sync/capability_propagation.h"

#include <limits>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/sqlite_query_page.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/capability_propagation";
constexpr int kAllItems = std::numeric_limits<int32_t>::max();
constexpr PersistItemsOptions kPersistOptions{true, false, false, true};

using fenwel::ds::Item;
using fenwel::ds::ItemQueryResponse;

bool Succeeded(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

// A missing answer is a store fault, never an empty success.
Status AnswerStatus(const ItemQueryResponse* response) {
  return response ? static_cast<Status>(response->status()) : GENERIC_ERROR;
}

bool Differs(const fenwel::ds::Capabilities& a, const fenwel::ds::Capabilities& b) {
  return MakeCapabilityDelta(a, b).ByteSizeLong() != 0;
}

// Answers gathered by query index; the completion runs once, after it is installed and every
// answer is in.
struct FanIn {
  std::vector<std::unique_ptr<ItemQueryResponse>> answers;
  size_t count = 0;
  std::function<void(std::vector<std::unique_ptr<ItemQueryResponse>>)> completion;
  void MaybeComplete() {
    if (!completion || count != answers.size()) return;
    auto run = std::move(completion);
    completion = nullptr;
    run(std::move(answers));
  }
};

}  // namespace

std::shared_ptr<CapabilityPropagation> CapabilityPropagation::Create(
    ItemChangeList team_fenwel_changes, LocalStoreInterface* queries, LocalStore* store,
    DivergenceDelegate* divergence) {
  return std::shared_ptr<CapabilityPropagation>(
      new CapabilityPropagation(std::move(team_fenwel_changes), queries, store, divergence));
}

CapabilityPropagation::CapabilityPropagation(ItemChangeList changes, LocalStoreInterface* queries,
                                             LocalStore* store, DivergenceDelegate* divergence)
    : changes_(std::move(changes)), queries_(queries), store_(store), divergence_(divergence) {}

void CapabilityPropagation::Run(Done done) {
  done_ = std::move(done);
  fenwel::ds::TeamFenwelFindByIdsRequest request;
  for (const auto& change : changes_) {
    const std::string& id = change->team_fenwel_id();
    request.add_id(id);
    if (change->deleted()) {
      deleted_.insert(id);
    } else {
      capabilities_[id] = change->item().capabilities();
      restrictions_[id] = change->item().restrictions();
    }
  }
  auto self = shared_from_this();
  queries_->ListTeamFenwelsById(request, [self](std::unique_ptr<ItemQueryResponse> response) {
    self->OnStoredRoots(std::move(response));
  });
}

void CapabilityPropagation::OnStoredRoots(std::unique_ptr<ItemQueryResponse> response) {
  const Status status = AnswerStatus(response.get());
  if (!Succeeded(status)) return Finish(status, {}, {});
  std::vector<std::string> changed;
  for (const Item& root : response->item()) {
    const std::string& id = root.team_fenwel_id();
    // A missing entry compares against the default message.
    const bool is_changed = deleted_.count(id) > 0 ||
                            Differs(root.capabilities(), capabilities_[id]) ||
                            !RestrictionsEqual(root.restrictions(), restrictions_[id]);
    if (is_changed) changed.push_back(id);
  }
  if (changed.empty()) return Finish(SUCCESS, {}, {});

  auto fan_in = std::make_shared<FanIn>();
  fan_in->answers.resize(changed.size());
  for (size_t i = 0; i < changed.size(); ++i) {
    fenwel::ds::ItemQueryRequest query;
    query.add_team_fenwel_id(changed[i]);
    queries_->Query(kAllItems, query, [fan_in, i](std::shared_ptr<LocalQueryPage> page) {
      fan_in->answers[i] = page ? page->ReleaseResponsePtr() : nullptr;
      ++fan_in->count;
      fan_in->MaybeComplete();
    });
  }
  auto self = shared_from_this();
  fan_in->completion = [self](std::vector<std::unique_ptr<ItemQueryResponse>> answers) {
    self->OnAllAnswers(std::move(answers));
  };
  fan_in->MaybeComplete();
}

void CapabilityPropagation::OnAllAnswers(std::vector<std::unique_ptr<ItemQueryResponse>> answers) {
  std::vector<std::string> item_ids;
  std::unordered_set<int64_t> stable_ids;
  OwnedItemList rewritten;
  for (const auto& answer : answers) {
    const Status status = AnswerStatus(answer.get());
    if (!Succeeded(status)) return Finish(status, {}, {});
    if (answer->item_size() == 0) continue;
    const std::string& team_fenwel_id = answer->item(0).team_fenwel_id();
    const bool deleted = deleted_.count(team_fenwel_id) > 0;
    const fenwel::ds::Capabilities& target = capabilities_[team_fenwel_id];
    for (const Item& item : answer->item()) {
      if (item.has_own_permissions()) {
        item_ids.push_back(item.id());
        if (deleted) stable_ids.insert(item.stable_id());
        continue;
      }
      if (deleted) continue;
      auto copy = std::make_unique<Item>(item);
      ApplyCapabilityDelta(copy.get(), MakeCapabilityDelta(copy->capabilities(), target));
      rewritten.push_back(std::move(copy));
    }
  }
  auto self = shared_from_this();
  auto ids = std::make_shared<std::vector<std::string>>(std::move(item_ids));
  auto kept = std::make_shared<std::unordered_set<int64_t>>(std::move(stable_ids));
  store_->PersistItems(std::move(rewritten), kPersistOptions, false,
                       [self, ids, kept](Status status, StatusList, OwnedItemList) {
                         self->Finish(status, std::move(*ids), std::move(*kept));
                       });
}

void CapabilityPropagation::Finish(Status status, std::vector<std::string> item_ids,
                                   std::unordered_set<int64_t> stable_ids) {
  if (!Succeeded(status)) {
    BRANNIC_LOG(ERROR, "Error in propagating changes in capabilities for teamfenwels: %s",
                Status_Name(status).c_str());
  }
  if (!item_ids.empty() && divergence_ != nullptr) {
    divergence_->FetchDivergentItems(std::move(item_ids));
  }
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(status, std::move(changes_), std::move(stable_ids));
}

}  // namespace brannic
