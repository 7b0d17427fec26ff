#include "client/sync/pessimistic_task.h"

#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/cloud_store.h"
#include "client/sync/mutation_util.h"
#include "client/sync/operation_util.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/pessimistic_task";

}  // namespace

PessimisticTaskImpl::PessimisticTaskImpl(SyncTaskName name, const MutateItemRequest& request,
                                         CloudStore* cloud_store)
    : request_(request), cloud_store_(cloud_store), name_(std::move(name)) {}

PessimisticTaskImpl::~PessimisticTaskImpl() { *alive_ = false; }

void PessimisticTaskImpl::Run(Done done) {
  done_ = std::move(done);
  using Call = void (CloudStore::*)(const MutateItemRequest&, CloudStore::MutateCallback);
  Call call = nullptr;
  switch (request_.type()) {
    case MutateItemRequest::COPY:
      call = &CloudStore::Copy;
      break;
    case MutateItemRequest::CREATE:
      call = &CloudStore::Create;
      break;
    case MutateItemRequest::DELETE:
      call = &CloudStore::Delete;
      break;
    case MutateItemRequest::UPDATE:
      call = &CloudStore::Update;
      break;
    case MutateItemRequest::REMOVE:
      call = &CloudStore::Remove;
      break;
  }
  if (call == nullptr) {
    Done finish = std::move(done_);
    done_ = nullptr;
    if (finish) finish(SyncTaskResult(kUnknownRequestType));
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  (cloud_store_->*call)(request_, [this, alive](const fenwel::ds::MutateItemResponse& response) {
    if (*alive) ProcessCloudResponse(response);
  });
}

void PessimisticTaskImpl::ProcessCloudResponse(const fenwel::ds::MutateItemResponse& answered) {
  fenwel::ds::MutateItemResponse response;
  if (request_.type() == MutateItemRequest::DELETE &&
      static_cast<Status>(answered.status()) == UNAVAILABLE_RESOURCE) {
    // The file is gone from the cloud, which is all a delete asks: often a try before this one
    // that landed while its answer could not be read.
    BRANNIC_LOG(INFO, "Deleted item was already gone from the cloud.");
    response.set_status(fenwel::ds::SUCCESS);
    response.set_item_id(request_.id());
    if (answered.has_is_team_fenwel()) response.set_is_team_fenwel(answered.is_team_fenwel());
  } else {
    response = answered;
  }
  SyncTaskResult result;
  auto change = std::make_unique<fenwel::ds::ItemChange>();
  // A success without an item reads as a deletion; a create or copy promised an item, so such an
  // answer (one nobody filled in reads as success, or a body without the file's id) made nothing
  // the client could show.
  const bool makes_item =
      request_.type() == MutateItemRequest::CREATE || request_.type() == MutateItemRequest::COPY;
  if (makes_item && response.status() == fenwel::ds::SUCCESS &&
      (!response.has_item() || response.item().id().empty())) {
    BRANNIC_LOG(ERROR, "Cloud answered a create or copy without its item or its id");
    // A create under its reserved id can go again: a file the cloud made on this try is met, not
    // made twice. A copy has no such id, so it is no success and goes no further.
    const bool reserved =
        request_.type() == MutateItemRequest::CREATE && !request_.existing_item_id().empty();
    result.status = reserved ? TEMPORARILY_UNAVAILABLE : kNoChangeFromResponse;
  } else if (response.status() == fenwel::ds::SUCCESS && response.has_item() &&
             response.item().id().empty()) {
    // Any other change answered with a file without its id (a body cut or garbled): whether the
    // cloud made it is unknown, and sent again it is the same change, so it goes again.
    BRANNIC_LOG(ERROR, "Cloud answered a change with a file without its id");
    result.status = TEMPORARILY_UNAVAILABLE;
  } else if (response.status() == fenwel::ds::SUCCESS && response.has_item() &&
             HasParentWithoutId(response.item())) {
    // The store can file such an item under no folder: the answer made nothing to merge.
    BRANNIC_LOG(ERROR, "Dropping an answered item with a parent without an id: %s",
                response.item().id().c_str());
    BRANNIC_LOG(ERROR, "Failed to generate item change from mutation response");
    result.status = kNoChangeFromResponse;
  } else if (ItemChangeFromMutateResponse(response, change.get())) {
    result.status = SUCCESS;
    result.changes.push_back(std::move(change));
  } else {
    BRANNIC_LOG(ERROR, "Failed to generate item change from mutation response");
    const Status answered = static_cast<Status>(response.status());
    result.status = answered == SUCCESS ? kNoChangeFromResponse : answered;
  }
  // The caller waits for this answer: with the cloud out of reach it learns so now, instead of
  // after the back-off of every retry.
  if (result.status == UNAVAILABLE_WHILE_OFFLINE) result.no_retry = true;
  result.response = std::make_unique<fenwel::ds::MutateItemResponse>(response);
  Done finish = std::move(done_);
  done_ = nullptr;
  if (finish) finish(std::move(result));
}

}  // namespace brannic
