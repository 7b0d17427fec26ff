// The cloud store's item reads, mutations and batches.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "client/base/blocking_io.h"
#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/base/text_helpers.h"
#include "client/base/timer.h"
#include "client/common/cloud_hosts.h"
#include "client/common/token_bucket.h"
#include "client/common/url_util.h"
#include "client/fenwel_api/async_http_request_batch.h"
#include "client/fenwel_api/cloud_query_page.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/cross_thread_transport_decorator.h"
#include "client/fenwel_api/fenwel_api.h"
#include "client/fenwel_api/fenwel_config.h"
#include "client/fenwel_api/fenwel_util.h"
#include "client/fenwel_api/fenwel_v2_cloud_store_internal.h"
#include "client/proto/message_helpers.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/date_time.h"
#include "sparrin/clients/cpp/util/escaping.h"
#include "sparrin/clients/cpp/util/text.h"
#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/clock.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {
namespace {

// A page that holds one answer; asking it for the next page answers that the query is over.
class FinishedQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  // Takes ownership of the response and writes to it at once, so it must not be null. The query is
  // copied into the page, which may outlive the request it was built from. Clearing has_more tells
  // a caller that reads the flag not to ask for more.
  FinishedQueryPage(const fenwel::ds::ItemQueryRequest& query,
                    std::unique_ptr<fenwel::ds::ItemQueryResponse> response)
      : query_(query), response_(std::move(response)) {
    response_->set_has_more(false);
  }
  void GetNextQueryPage(QueryPageCallback done) override {
    // ReleaseResponsePtr leaves response_ null, so a page whose answer was already taken needs a
    // new message to carry the error. If the answer is still here, the error is written over its
    // status and any items stay in it.
    if (!response_) response_ = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response_->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    response_->set_error_message("Query is finished");
    // The aliasing constructor shares ownership with the base pointer while pointing at the
    // LocalQueryPage side of the object, so the receiver keeps the whole page alive. This needs
    // the page to be owned by a shared_ptr already, as it is when built with make_shared.
    auto base = shared_from_this();
    done(std::shared_ptr<LocalQueryPage>(base, static_cast<LocalQueryPage*>(this)));
  }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    return std::move(response_);
  }
  // The response sits in a unique_ptr, so there is no shared copy to hand out. Callers read it
  // through QueryResponse or take it with ReleaseResponsePtr.
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() override {
    return nullptr;
  }
  // Null once ReleaseResponsePtr has moved the answer out, until a call to GetNextQueryPage puts
  // an error response in its place.
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override { return response_.get(); }
  const fenwel::ds::ItemQueryRequest& Query() const override { return query_; }
  void GetCachingInfo(std::function<void(CachingInfo)> done) override { done(CachingInfo()); }
  void SetPageSize(int) override {}

 private:
  fenwel::ds::ItemQueryRequest query_;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
};
// A delete takes nothing from its answer, yet a success whose body does not parse cannot be
// trusted to say the file is gone; sent again it costs nothing: gone, it is a 404.
void DistrustUnreadableDeleteAnswer(HttpResponse* response,
                                    fenwel::ds::MutateItemResponse* answer) {
  // A failure already says the delete is not done, and a 204 has no body by definition, so neither
  // is parsed. A 200 with a cut body gets past this test and is turned into a temporary failure
  // below.
  if (answer->status() != fenwel::ds::SUCCESS || response == nullptr ||
      response->http_code() == 204) {
    return;
  }
  auto body = File::New();
  // The parsed file is thrown away; parsing serves just to prove that the body arrived whole. An
  // item id the caller has set on the answer stays there when the status changes.
  if (ClientServiceRequest::ParseResponse(response, body.get()).ok()) return;
  answer->set_status(fenwel::ds::TEMPORARILY_UNAVAILABLE);
  answer->set_error_message("A delete answered with a body that does not parse.");
}

}  // namespace

// Chooses between three routes. An id together with another constraint is refused at once, an id
// alone becomes a QueryByIds wrapped in a finished page, and the rest goes to a CloudQueryPage
// that fetches page by page. The first two give the caller a page that has no successor.
void FenwelV2CloudStoreImpl::Query(int32_t page_size, const ItemQuery& query,
                                   std::function<void(std::shared_ptr<LocalQueryPage>)> callback) {
  if (!service_) return NotInitialized("Query");
  // The flags are tested for presence, not value: a query with an id and trashed explicitly set to
  // false counts as constrained and is refused. The last test goes by value, so
  // root_descendants_only set to false does not count.
  bool other = query.title_size() > 0 || query.mime_type_size() > 0 ||
               query.modified_date_size() > 0 || query.last_viewed_by_me_date_size() > 0 ||
               query.parent_size() > 0 || query.owners_size() > 0 || query.writers_size() > 0 ||
               query.readers_size() > 0 || query.has_trashed() || query.has_starred() ||
               query.has_hidden() || query.has_shared_with_me() || query.root_descendants_only();
  if (query.has_id() && other) {
    auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    response->set_error_message("Unsupported query: id on top of other constraints.");
    callback(std::make_shared<FinishedQueryPage>(query, std::move(response)));
    return;
  }
  if (query.has_id()) {
    fenwel::ds::FindByIdsRequest find;
    find.add_id(query.id());
    *find.mutable_request_descriptor() = query.request_descriptor();
    // The callback may run after the caller's query is gone, so it holds its own copy to put into
    // the page.
    fenwel::ds::ItemQueryRequest copy = query;
    QueryByIds(find, [copy, callback = std::move(callback)](
                         std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
      callback(std::make_shared<FinishedQueryPage>(copy, std::move(response)));
    });
    return;
  }
  auto page = std::make_shared<CloudQueryPage>(page_size, read_bucket_.get(), query, item_fields_,
                                               service_, credential_, shutdown_flag_, tracer_);
  // Until the first page reaches the caller, nobody else holds the page.
  page->StartQuery([page, callback = std::move(callback)](std::shared_ptr<LocalQueryPage> first) {
    callback(std::move(first));
  });
}

// Sends one get per id in a single batch and gathers the answers in one shared response. The
// callback runs once, when the last get has been dealt with. Items stand in the order in which the
// gets were dealt with, so a caller must match them by id and not by position.
void FenwelV2CloudStoreImpl::QueryByIds(const fenwel::ds::FindByIdsRequest& input,
                                        QueryCallback callback) {
  if (!service_) return NotInitialized("QueryByIds");
  if (input.id_size() == 0) {
    Check(Here("QueryByIds"), "Assertion failed: (input_request.id_size())");
  }
  auto response = std::make_shared<fenwel::ds::ItemQueryResponse>();
  // Success is the starting point, and a failed get changes it just when a single id was asked
  // for. With several ids, a failed one shows as an item missing from a successful answer.
  response->set_status(fenwel::ds::SUCCESS);
  std::vector<std::string> ids;
  for (const std::string& id : input.id()) {
    // The test matches the prefix at position 0 and nowhere else. Of "local-7", "a" and "b", two
    // ids go on to the cloud, and the counter below starts at 2.
    if (id.rfind("local-", 0) != 0) ids.push_back(id);  // local ids have nothing to ask for
  }
  // With nothing but local ids the answer is an immediate success without items, and neither a
  // token nor a request is spent. It also keeps ids[0] below from reading an empty list.
  if (ids.empty()) {
    callback(std::make_unique<fenwel::ds::ItemQueryResponse>(*response));
    return;
  }
  // After shutdown the method returns without running the callback, so a caller must not wait for
  // an answer then.
  if (*shutdown_flag_) {
    BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
    return;
  }
  TraceSpanRef span =
      OpenSpan("QueryByIds", 2, {{"id_count", std::to_string(ids.size())}, {"id_0", ids[0]}});
  auto batch = std::make_shared<CloudRequestBatch>(options_, service_.get(), shutdown_flag_);
  std::shared_ptr<TokenBucketSession> session = TokenBucketSession::Create(read_bucket_.get());
  // The counter and the response are held by shared pointers because finish is copied into each
  // handler, and all copies must count down the same number. Each id has to call finish exactly
  // once: a missed call would leave the callback waiting for good, a double one would answer
  // before the other gets are in.
  auto remaining = std::make_shared<size_t>(ids.size());
  auto finish = [response, remaining, callback = std::move(callback)] {
    if (--*remaining == 0) callback(std::make_unique<fenwel::ds::ItemQueryResponse>(*response));
  };
  // Counted after the local ids are dropped, so a request for one cloud id and one local id still
  // counts as single and reports its error in the status.
  bool single = ids.size() == 1;
  fenwel::ds::DataserviceRequestDescriptor descriptor = input.request_descriptor();
  auto self = shared_from_this();
  for (const std::string& id : ids) {
    ShutdownFlag shut_down = shutdown_flag_;
    // The handler owns a reference to the session because OnItemFetched gets it as a raw pointer.
    // If shutdown has begun, the handler leaves without finish, so the callback does not run.
    batch->Add(MakeGetMethod(id, descriptor), [self, shut_down, session, response, single, finish,
                                               descriptor](HttpRequest* request) {
      if (*shut_down) return;
      self->OnItemFetched(request, session.get(), single, descriptor, response, finish);
    });
  }
  std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
  // One token pays for the whole batch, however many ids it carries. The completion callback
  // captures the batch too, so the batch lives on while that callback is held, after this lambda
  // has returned.
  read_bucket_->GetToken([weak, batch, span] {
    auto self = weak.lock();
    if (!self) return;
    batch->Execute([batch, span](HttpRequest* outer) mutable { FinishBatchSpan(outer, &span); });
  });
}

// Takes a write token, sends the create and sorts the outcome. A 409 goes to HandleCreateConflict,
// which then owns the duty to call back; other failures are passed on as classified, and a success
// is read by the parser for a team space or for a file.
void FenwelV2CloudStoreImpl::Create(const MutateItemRequest& mutation, MutateCallback callback) {
  if (!service_) return NotInitialized("Create");
  auto self = shared_from_this();
  TraceSpanRef span = OpenSpan("Create", 4);
  ExecuteMethodWithToken(
      write_bucket_.get(), MakeCreateRequest(mutation),
      [self, span, mutation,
       callback = std::move(callback)](ClientServiceRequest* request) mutable {
        fenwel::ds::MutateItemResponse answer;
        Status status = self->Classify(request, self->write_bucket_.get(), &answer);
        FinishSpan(&span, status == SUCCESS);
        HttpResponse* response = ResponseOf(request);
        // A 409 is looked into rather than reported, because the item may exist already, for
        // instance when an earlier attempt got through and its answer was lost. The span is
        // finished by now, so it does not cover the follow-up query.
        if (status == kHttpError && response != nullptr && response->http_code() == 409) {
          self->HandleCreateConflict(mutation, callback);
          return;
        }
        // The body is parsed after a success and not otherwise, since parsing writes its own
        // status and would replace the one Classify has put in the answer.
        if (status == SUCCESS) {
          if (mutation.is_team_fenwel()) {
            self->ParseTeamFenwelMutateResponse(response, &answer);
          } else {
            self->ParseMutateResponse(response, &answer);
          }
        }
        callback(answer);
      });
}

void FenwelV2CloudStoreImpl::Copy(const MutateItemRequest& mutation, MutateCallback callback) {
  if (!service_) return NotInitialized("Copy");
  TraceSpanRef span = OpenSpan("Copy", 5);
  SendItemWrite(std::move(span), MakeCopyMethod(mutation), std::move(callback));
}

void FenwelV2CloudStoreImpl::Update(const MutateItemRequest& mutation, MutateCallback callback) {
  if (!service_) return NotInitialized("Update");
  TraceSpanRef span = OpenSpan("Update", 3);
  SendItemWrite(std::move(span), MakeUpdateRequest(mutation), std::move(callback));
}

// Team spaces and files are deleted through different services, so the request is built in two
// ways and then held by its common base type. From there on both take the same path through the
// write bucket.
void FenwelV2CloudStoreImpl::Delete(const MutateItemRequest& mutation, MutateCallback callback) {
  if (!service_) return NotInitialized("Delete");
  std::unique_ptr<ClientServiceRequest> request;
  if (mutation.is_team_fenwel()) {
    auto remove = service_->teamfenwels().NewDelete(credential_.get(), mutation.id());
    remove->set_fields(kTeamFenwelFields);
    ApplyDescriptor(mutation, remove.get());
    request = std::move(remove);
  } else {
    auto remove = service_->files().NewDelete(credential_.get(), mutation.id());
    SetItemFields(remove.get());
    remove->set_supports_team_fenwels(true);
    ApplyDescriptor(mutation, remove.get());
    request = std::move(remove);
  }
  auto self = shared_from_this();
  // Copied out, like the id in the capture below, because mutation is the caller's object and may
  // be gone when the answer comes.
  bool team = mutation.is_team_fenwel();
  TraceSpanRef span = OpenSpan("Delete", 7);
  ExecuteMethodWithToken(write_bucket_.get(), std::move(request),
                         [self, team, span, id = mutation.id(),
                          callback = std::move(callback)](ClientServiceRequest* request) mutable {
                           fenwel::ds::MutateItemResponse answer;
                           bool ok = self->Classify(request, self->write_bucket_.get(), &answer) ==
                                     SUCCESS;
                           // The id comes from the request, as a delete reads nothing from its
                           // body. It is set before the body is checked, so an answer turned into
                           // a temporary failure still names the item to delete again.
                           if (ok) answer.set_item_id(id);
                           DistrustUnreadableDeleteAnswer(ResponseOf(request), &answer);
                           FinishSpan(&span, ok);
                           if (team) answer.set_is_team_fenwel(true);
                           callback(answer);
                         });
}

void FenwelV2CloudStoreImpl::Remove(const MutateItemRequest& mutation, MutateCallback callback) {
  if (!service_) return NotInitialized("Remove");
  auto request = MakeRemoveMethod(mutation);
  auto self = shared_from_this();
  TraceSpanRef span = OpenSpan("Remove", 6);
  ExecuteMethodWithToken(write_bucket_.get(), std::move(request),
                         [self, span, id = mutation.id(),
                          callback = std::move(callback)](ClientServiceRequest* request) mutable {
                           fenwel::ds::MutateItemResponse answer;
                           bool ok = self->Classify(request, self->write_bucket_.get(), &answer) ==
                                     SUCCESS;
                           FinishSpan(&span, ok);
                           if (ok) {
                             self->ParseMutateResponse(ResponseOf(request), &answer);
                             // Must follow the parse, which writes the id it found in the body.
                             // Setting it last makes the answer name the requested item, even when
                             // the body could not be read.
                             answer.set_item_id(id);
                           }
                           callback(answer);
                         });
}

// Reads the revision list of one item with a read token. The error text travels in opaque_text_3,
// which is filled from the classification first and cleared again once the body has proved
// readable.
void FenwelV2CloudStoreImpl::ListRevisions(const fenwel::ds::ListRevisionsRequest& input,
                                           RevisionsCallback callback) {
  if (!service_) return NotInitialized("ListRevisions");
  auto request = service_->revisions().NewList(credential_.get(), input.id());
  SetItemFields(request.get());
  if (input.has_request_descriptor()) ApplyDescriptor(input.request_descriptor(), request.get());
  auto self = shared_from_this();
  TraceSpanRef span = OpenSpan("ListRevisions", 14);
  ExecuteMethodWithToken(
      read_bucket_.get(), std::move(request),
      [self, span, callback = std::move(callback)](ClientServiceRequest* request) mutable {
        fenwel::ds::ListRevisionsResponse answer;
        StatusWithMessage result = self->ClassifyResponse(request, self->read_bucket_.get());
        FinishSpan(&span, result.status == SUCCESS);
        answer.set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
        answer.set_opaque_text_3(result.message);
        if (result.status == SUCCESS) {
          auto list = RevisionList::New();
          HttpResponse* response = ResponseOf(request);
          // A body can be valid JSON and still not be an object, and looking up "items" by name
          // needs an object. Both cases are reported as an HTTP error, although the request itself
          // succeeded.
          if (!ClientServiceRequest::ParseResponse(response, list.get()).ok() ||
              !list->value().isObject()) {
            answer.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
            answer.set_opaque_text_3(HttpResponseErrorMessage(*response));
          } else {
            answer.set_status(fenwel::ds::SUCCESS);
            answer.clear_opaque_text_3();
            const Json::Value& items = list->value()["items"];
            // A missing "items" reads as a null value, not an array, and so gives a success with
            // no revisions.
            if (items.isArray()) {
              for (const Json::Value& item : items) ConvertRevision(item, answer.add_revision());
            }
          }
        }
        callback(answer);
      });
}

// Turns each context into one call of a single HTTP batch. The call with index i owns responses[i]
// and expected[i], its handler fills the slot and signals, and the last signal hands both lists to
// MatchBatchResponses, which calls back. A context without a request uploads content to an
// existing item; the others follow the type of their mutation.
void FenwelV2CloudStoreImpl::BatchMutate(std::vector<BatchContext> contexts,
                                         std::shared_ptr<ContentCache> content_cache,
                                         BatchCallback callback) {
  // Tested before the service, so an empty batch gets its empty answer even from a store that is
  // not initialized.
  if (contexts.empty()) {
    callback({});
    return;
  }
  if (!service_) return NotInitialized("BatchMutate");
  if (*shutdown_flag_) {
    BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
    return;
  }
  // State shared by the handlers, which can run long after this method has returned. Each signal
  // captures the Call and thereby keeps the slots and the session alive, to which the handlers
  // hold raw pointers.
  struct Call {
    std::vector<fenwel::ds::MutateItemResponse> responses;
    // One entry per context, in the same order as responses. An empty string means there is no id
    // to compare, as for a copy or a delete; leaving the entry out instead would shift all later
    // ones against their answers.
    std::vector<std::string> expected;
    size_t remaining = 0;
    std::shared_ptr<TokenBucketSession> session;
    BatchCallback callback;
  };
  auto call = std::make_shared<Call>();
  // Sized once, before any address is taken. The handlers keep pointers into this vector, and
  // growing it later would leave them dangling.
  call->responses.resize(contexts.size());
  // A slot starts as a failure, so a call that ends without an answer reports one. A create that
  // cannot be turned into an HTTP request, for example, just signals and keeps this text.
  for (fenwel::ds::MutateItemResponse& response : call->responses) {
    response.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    response.set_error_message("No response.");
  }
  // Set to the full number before the loop, because a call may signal while the loop is still
  // running. With three contexts, an early signal takes it from 3 to 2; a count that grew along
  // with the loop could reach zero too soon.
  call->remaining = contexts.size();
  call->session = TokenBucketSession::Create(write_bucket_.get());
  call->callback = std::move(callback);
  auto self = shared_from_this();
  auto signal = [self, call] {
    if (--call->remaining == 0) {
      self->MatchBatchResponses(call->responses, call->expected, call->callback);
    }
  };
  auto batch = std::make_shared<CloudRequestBatch>(options_, service_.get(), shutdown_flag_);
  for (size_t index = 0; index < contexts.size(); ++index) {
    BatchContext& context = contexts[index];
    fenwel::ds::MutateItemResponse* response = &call->responses[index];
    TokenBucketSession* session = call->session.get();
    if (!context.request) {
      const char* here = "AddContentUploadToBatch";
      // Should Check return, an empty item takes the place of the missing one, so that the
      // dereference below has an object to refer to.
      if (!context.item_for_content_upload) {
        Check(Here(here), "Assertion failed: (item_ptr)");
        context.item_for_content_upload = std::make_unique<fenwel::ds::Item>();
      }
      const fenwel::ds::Item& item = *context.item_for_content_upload;
      if (item.id().rfind("local-", 0) == 0) {
        Check(Here(here), "Assertion failed: (!IsLocalId(item.id()))");
      }
      CheckBatchUpload(context, here);
      call->expected.push_back(item.id());
      // Shared between the reader, which runs with the upload, and the handler, which looks at it
      // first. If reading the content failed, that status is reported and the HTTP answer is not
      // examined, since it answers a body that was not complete.
      auto status = std::make_shared<Status>(SUCCESS);
      auto reader = std::make_unique<AsyncDataReaderFromInputStream>(
          upload_leases_.Make({context.content_stream, content_cache, Platform()}),
          metrics_delegate_, task_executor_, shutdown_flag_, status, 0,
          std::numeric_limits<int64_t>::max());
      batch->Add(
          MakeHttpRequestForUpload(MakeUploadUrl(item.id(), UploadKind::kMultipart), item, 0,
                                   std::numeric_limits<int64_t>::max(), false, std::move(reader)),
          [self, response, session, status, signal](HttpRequest* request) {
            CloudStoreLog(request->response(), request->url());
            if (*status != SUCCESS) {
              response->set_status(static_cast<fenwel::ds::ResultStatus>(*status));
            } else {
              StatusWithMessage result;
              PreProcessHttpResponse(request->response(), &result, session);
              response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
              response->set_error_message(result.message);
              if (result.status == SUCCESS) {
                self->ParseMutateResponse(request->response(), response);
                // Kept as the reader's status even when the body did not parse.
                response->set_status(static_cast<fenwel::ds::ResultStatus>(*status));
              }
            }
            signal();
          });
      continue;
    }
    const MutateItemRequest& mutation = *context.request;
    // Captures by reference, which works because it is called within the same turn of the loop. It
    // must not be handed to a handler.
    auto no_item = [&] {
      if (context.item_for_content_upload) {
        Check(Here("BatchMutate"), "Assertion failed: (!batch_context.item_for_content_upload)");
      }
    };
    // Captures the mutation by value, which copies the whole message: contexts belongs to this
    // call and is gone when the answers arrive. The handler serves creates, updates and removes;
    // reader_status is null where no content is sent.
    auto mutation_handler = [self, response, session, signal, mutation](
                                HttpRequest* request, std::shared_ptr<Status> reader_status) {
      CloudStoreLog(request->response(), request->url());
      StatusWithMessage result;
      PreProcessHttpResponse(request->response(), &result, session);
      response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
      response->set_error_message(result.message);
      if (result.status == SUCCESS) {
        // A 204 carries no body to parse. The id is taken from the request instead, which is also
        // the id that MatchBatchResponses expects for an update or a remove.
        if (request->response()->http_code() == 204) {
          response->set_item_id(mutation.id());
        } else if (mutation.is_team_fenwel()) {
          self->ParseTeamFenwelMutateResponse(request->response(), response);
        } else {
          self->ParseMutateResponse(request->response(), response);
        }
      }
      // Runs last on each path, so that a failure to read the content overrides whatever the HTTP
      // answer or the conflict lookup has put in the slot. The signal comes after the final write
      // because it may deliver the slots at once.
      auto finish = [response, reader_status, signal] {
        if (reader_status && *reader_status != SUCCESS) {
          response->set_status(static_cast<fenwel::ds::ResultStatus>(*reader_status));
        }
        signal();
      };
      // Just a create is looked up after a 409; for an update or a remove it stays a failure. The
      // signal is held back until the lookup answers, so one conflict delays the callback of the
      // whole batch.
      if (result.status == kHttpError && request->response()->http_code() == 409 &&
          mutation.type() == MutateItemRequest::CREATE) {
        self->HandleCreateConflict(
            mutation, [response, finish](const fenwel::ds::MutateItemResponse& answer) {
              *response = answer;
              finish();
            });
        return;
      }
      finish();
    };
    switch (mutation.type()) {
      case MutateItemRequest::COPY: {
        no_item();
        // The copy gets its id from the cloud, so there is nothing to compare it with yet.
        call->expected.emplace_back();
        std::string source = mutation.source_id();
        batch->Add(MakeCopyMethod(mutation),
                   [self, response, session, signal, source](HttpRequest* request) {
                     CloudStoreLog(request->response(), request->url());
                     StatusWithMessage result;
                     PreProcessHttpResponse(request->response(), &result, session);
                     response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
                     response->set_error_message(result.message);
                     if (result.status == SUCCESS) {
                       self->ParseMutateResponse(request->response(), response);
                       // Names the source, by which the caller can tell its request, while the id
                       // of the new file remains in the item. It must come after the parse, which
                       // would otherwise overwrite it with the new id.
                       response->set_item_id(source);
                     }
                     signal();
                   });
        break;
      }
      case MutateItemRequest::CREATE: {
        // Added before the request is built, so the lists stay equally long even if the conversion
        // below fails and signals early.
        call->expected.push_back(mutation.existing_item_id());
        if (context.content_stream != nullptr) {
          const char* here = "AddCreateRequestWithContentToBatch";
          if (mutation.existing_item_id().empty()) {
            Check(Here(here), "Assertion failed: (!request.existing_item_id().empty())");
          }
          CheckBatchUpload(context, here);
          fenwel::ds::Item item;
          if (context.item_for_content_upload) item = *context.item_for_content_upload;
          if (!item.has_mime_type() && mutation.has_mime_type()) {
            item.set_mime_type(mutation.mime_type());
          }
          auto status = std::make_shared<Status>(SUCCESS);
          // The metadata create is converted into a plain HTTP request because its URL and its
          // body source are both replaced before it joins the batch.
          std::unique_ptr<HttpRequest> http =
              ClientServiceRequest::ConvertIntoHttpRequest(MakeCreateMethod(mutation));
          if (!http) {
            signal();
            break;
          }
          http->set_url(MakeUploadUrl("", UploadKind::kMultipart));
          http->set_async_content_reader(std::make_unique<AsyncDataReaderFromInputStream>(
              upload_leases_.Make({context.content_stream, content_cache, Platform()}),
              metrics_delegate_, task_executor_, shutdown_flag_, status, 0,
              std::numeric_limits<int64_t>::max()));
          batch->Add(std::move(http), [mutation_handler, status](HttpRequest* request) {
            mutation_handler(request, status);
          });
        } else {
          batch->Add(MakeCreateRequest(mutation), [mutation_handler](HttpRequest* request) {
            mutation_handler(request, nullptr);
          });
        }
        break;
      }
      case MutateItemRequest::DELETE: {
        no_item();
        call->expected.emplace_back();
        std::unique_ptr<ClientServiceRequest> remove;
        if (mutation.is_team_fenwel()) {
          response->set_is_team_fenwel(true);
          auto team = service_->teamfenwels().NewDelete(credential_.get(), mutation.id());
          team->set_fields(kTeamFenwelFields);
          ApplyDescriptor(mutation, team.get());
          remove = std::move(team);
        } else {
          auto file = service_->files().NewDelete(credential_.get(), mutation.id());
          SetItemFields(file.get());
          file->set_supports_team_fenwels(true);
          ApplyDescriptor(mutation, file.get());
          remove = std::move(file);
        }
        std::string id = mutation.id();
        batch->Add(std::move(remove), [response, session, signal, id](HttpRequest* request) {
          CloudStoreLog(request->response(), request->url());
          StatusWithMessage result;
          PreProcessHttpResponse(request->response(), &result, session);
          response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
          response->set_error_message(result.message);
          // Set for a failure as well, so the caller can tell which delete went wrong. The status
          // has to be in the slot before the next call, which examines successes and nothing else.
          response->set_item_id(id);
          DistrustUnreadableDeleteAnswer(request->response(), response);
          signal();
        });
        break;
      }
      case MutateItemRequest::UPDATE:
        no_item();
        call->expected.push_back(mutation.id());
        batch->Add(MakeUpdateRequest(mutation), [mutation_handler](HttpRequest* request) {
          mutation_handler(request, nullptr);
        });
        break;
      case MutateItemRequest::REMOVE:
        no_item();
        call->expected.push_back(mutation.id());
        batch->Add(MakeRemoveMethod(mutation), [mutation_handler](HttpRequest* request) {
          mutation_handler(request, nullptr);
        });
        break;
    }
  }
  std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
  TraceSpanRef span =
      OpenSpan("BatchMutate", 16, {{"batch_size", std::to_string(contexts.size())}});
  // As in QueryByIds, a single token covers the outer request whatever the number of mutations,
  // and the batch is kept by its own completion callback.
  write_bucket_->GetToken([weak, batch, span] {
    auto self = weak.lock();
    if (!self) return;
    batch->Execute([batch, span](HttpRequest* outer) mutable { FinishBatchSpan(outer, &span); });
  });
}

// Reads the root folder id from the account. The callback gets no status: a failed read, an
// account without metadata and an empty id all arrive as an empty text, so a caller has to treat
// that as "not known".
void FenwelV2CloudStoreImpl::GetRootId(TextCallback callback) {
  BRANNIC_LOG(INFO, "Querying cloud for root item id.");
  TraceSpanRef span = OpenSpan("GetRootId", 15);
  GetAccount([span, callback = std::move(callback)](Status status,
                                                    const fenwel::ds::Account& account) mutable {
    bool ok = status == SUCCESS && account.has_user_metadata();
    FinishSpan(&span, ok);
    if (ok) {
      const std::string& id = account.user_metadata().root_folder_id();
      if (id.empty()) BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0, "Got empty root id");
      callback(id);
      return;
    }
    callback(std::string());
  });
}

// Asks for a supply of new ids, as many as the options say. The answer is read in
// OnFetchCloudIdsComplete, which gets the address of the span held by the lambda; that address is
// good just for the duration of the call.
void FenwelV2CloudStoreImpl::FetchCloudIds(IdsCallback callback) {
  if (!service_) return NotInitialized("FetchCloudIds");
  auto request = service_->files().NewGenerateIds(credential_.get());
  request->set_max_results(options_.opaque_value_24());
  request->set_space("fenwel");
  auto self = shared_from_this();
  TraceSpanRef span = OpenSpan("FetchCloudIds", 17);
  ExecuteMethodWithToken(
      read_bucket_.get(), std::move(request),
      [self, span, callback = std::move(callback)](ClientServiceRequest* request) mutable {
        self->OnFetchCloudIdsComplete(callback, &span, request);
      });
}

void FenwelV2CloudStoreImpl::GetDumpStats(StatsCallback callback) {
  BRANNIC_LOG(INFO, "Querying cloud for dump stats.");
  TraceSpanRef span = OpenSpan("GetDumpStats", 19);
  SendSettingsRequest("FENWEL_BE_EX",
                      [span, callback = std::move(callback)](
                          Status status, const fenwel::ds::UserPrefList& prefs) mutable {
                        FinishSpan(&span, status == SUCCESS);
                        // Stays at its defaults when the settings could not be read, so a caller
                        // must look at the status before it uses the numbers.
                        fenwel::ds::VorskStats stats;
                        if (status == SUCCESS) {
                          stats = fenwel::ds::VorskStatsFromSettings(prefs);
                          BRANNIC_LOG_SITE(INFO, kLogPath, "GetDumpStats", 0, "User stats:\n%s",
                                           "<DebugString unimplemented>");
                        }
                        callback(status, stats);
                      });
}

// The common end of Copy and Update: wait for a write token, send, classify, parse, call back. The
// lambda holds the store by a strong reference, so the store lives through the wait. The span
// reports how the request was classified, before the body is read.
void FenwelV2CloudStoreImpl::SendItemWrite(TraceSpanRef span,
                                           std::unique_ptr<ClientServiceRequest> request,
                                           MutateCallback callback) {
  auto self = shared_from_this();
  ExecuteMethodWithToken(
      write_bucket_.get(), std::move(request),
      [self, span, callback = std::move(callback)](ClientServiceRequest* request) mutable {
        fenwel::ds::MutateItemResponse answer;
        bool ok = self->Classify(request, self->write_bucket_.get(), &answer) == SUCCESS;
        FinishSpan(&span, ok);
        if (ok) {
          self->ParseMutateResponse(ResponseOf(request), &answer);
        }
        callback(answer);
      });
}

std::string FenwelV2CloudStoreImpl::FormatMillis(int64_t millis) {
  return sparrin::client::FormatRfc3339(MillisToDateTime(millis));
}

// Writes just what the mutation carries, so that fields left out of the JSON are not touched by an
// update. The title goes by content and the description by presence: an empty description is sent
// and can clear the old one, an empty title is not sent at all.
Json::Value FenwelV2CloudStoreImpl::FileFromMutateRequest(const MutateItemRequest& mutation) {
  Json::Value file(Json::objectValue);
  if (!mutation.title().empty()) file["title"] = mutation.title();
  if (mutation.has_description()) file["description"] = mutation.description();
  // Only the labels the mutation changes: a null or empty "labels" would clear the others.
  if (mutation.has_starred()) file["labels"]["starred"] = mutation.starred();
  if (mutation.has_trashed()) file["labels"]["trashed"] = mutation.trashed();
  if (mutation.has_mime_type()) file["mimeType"] = mutation.mime_type();
  if (mutation.has_create_date_millis()) {
    file["createdDate"] = FormatMillis(mutation.create_date_millis());
  }
  if (mutation.has_modified_date_millis()) {
    file["modifiedDate"] = FormatMillis(mutation.modified_date_millis());
  }
  if (mutation.has_folder_color()) file["folderColor"] = std::to_string(mutation.folder_color());
  if (mutation.has_subscribed()) file["subscribed"] = mutation.subscribed();
  if (mutation.has_folder_color_rgb()) {
    int64_t rgb = mutation.folder_color_rgb();
    // A color has 24 bits, so 0 to 0xFFFFFF is accepted. A value outside is logged and left out,
    // and the other fields are still sent.
    if (rgb < 0 || rgb > 0xFFFFFF) {
      BRANNIC_LOG(ERROR, "Bad folder color error [%llx]", static_cast<unsigned long long>(rgb));
    } else {
      // Room for "#", six digits and the closing zero. The range check above guarantees that six
      // digits are enough: 255 becomes "#0000ff" and 0xFFFFFF becomes "#ffffff".
      char text[8];
      std::snprintf(text, sizeof(text), "#%06x", static_cast<unsigned>(rgb));
      file["folderColorRgb"] = text;
    }
  }
  for (const std::string& parent : mutation.parent()) {
    if (parent.rfind("local-", 0) == 0) {
      BRANNIC_LOG(ERROR, "Mutate request contains local parent id.");
      Check(Here("FillFileFromMutateRequest"), "Assertion failed: (false)");
    }
    Json::Value entry(Json::objectValue);
    entry["id"] = parent;
    file["parents"].append(entry);
  }
  return file;
}

std::unique_ptr<ClientServiceRequest> FenwelV2CloudStoreImpl::MakeCreateRequest(
    const MutateItemRequest& mutation) {
  if (!mutation.is_team_fenwel()) return MakeCreateMethod(mutation);
  if (mutation.title().empty()) {
    BRANNIC_LOG(ERROR, "Missing title on team fenwel create request.");
    Check(Here("MakeTeamFenwelCreateMethod"), "Assertion failed: (false)");
  }
  if (!mutation.has_stable_id()) {
    Check(Here("MakeTeamFenwelCreateMethod"), "Assertion failed: (create_request.has_stable_id())");
  }
  // The number of conflicts seen for this stable id is appended as text. Stable id 42 sends "42"
  // at first, "421" after one conflict and "422" after two. An attempt repeated without a conflict
  // in between sends the same request id again.
  std::string request_id = std::to_string(mutation.stable_id());
  auto conflicts = create_conflicts_.find(static_cast<uint64_t>(mutation.stable_id()));
  if (conflicts != create_conflicts_.end()) request_id += std::to_string(conflicts->second);
  auto team = TeamFenwel::New();
  *team->MutableValue() = TeamFenwelFromMutateRequest(mutation);
  auto request = service_->teamfenwels().NewInsert(credential_.get(), request_id, *team);
  request->set_fields(kTeamFenwelFields);
  ApplyDescriptor(mutation, request.get());
  return request;
}

// Builds the insert of a file whose id was chosen beforehand. The id must be a cloud id and the
// title must not be empty; both are asserted here, since FileFromMutateRequest does not look at
// the id and silently leaves out an empty title.
std::unique_ptr<FilesInsertRequest> FenwelV2CloudStoreImpl::MakeCreateMethod(
    const MutateItemRequest& mutation) {
  Json::Value value(Json::objectValue);
  const std::string& existing = mutation.existing_item_id();
  if (!existing.empty()) {
    value["id"] = existing;
    if (existing.rfind("local-", 0) == 0) {
      BRANNIC_LOG(ERROR, "Existing item id is a local id.");
      Check(Here("MakeCreateMethod"), "Assertion failed: (false)");
    }
  } else {
    BRANNIC_LOG(ERROR, "Missing existing item id on create request.");
    Check(Here("MakeCreateMethod"), "Assertion failed: (false)");
  }
  if (mutation.title().empty()) {
    BRANNIC_LOG(ERROR, "Missing title on create request.");
    Check(Here("MakeCreateMethod"), "Assertion failed: (false)");
  }
  Json::Value filled = FileFromMutateRequest(mutation);
  // Merged name by name because assigning the whole object would drop the id set above.
  // FileFromMutateRequest writes no "id", so the two do not clash.
  for (const std::string& name : filled.getMemberNames()) value[name] = filled[name];
  value["editable"] = true;
  auto file = File::New();
  *file->MutableValue() = value;
  auto request = service_->files().NewInsert(credential_.get(), file.get(), "", nullptr);
  SetItemFields(request.get());
  request->set_supports_team_fenwels(true);
  ApplyDescriptor(mutation, request.get());
  return request;
}

std::unique_ptr<FilesGetRequest> FenwelV2CloudStoreImpl::MakeGetMethod(
    const std::string& item_id, const fenwel::ds::DataserviceRequestDescriptor& descriptor) {
  if (item_id.empty()) Check(Here("MakeGetMethod"), "Assertion failed: (!item_id.empty())");
  auto request = service_->files().NewGet(credential_.get(), item_id);
  // Without configured fields all are asked for, and teamFenwelId is named besides the star
  // because ReadFetchedItem compares it with the id to recognize the root of a team space.
  request->set_fields(item_fields_.empty() ? std::string("*,teamFenwelId")
                                           : GenerateVesperaFieldName(item_fields_, false));
  request->set_report_permission_errors(true);
  request->set_supports_team_fenwels(true);
  ApplyDescriptor(descriptor, request.get());
  return request;
}

void FenwelV2CloudStoreImpl::OnItemFetched(
    HttpRequest* request, TokenBucketSession* session, bool single,
    const fenwel::ds::DataserviceRequestDescriptor& descriptor,
    std::shared_ptr<fenwel::ds::ItemQueryResponse> answer, const std::function<void()>& finish) {
  ReadFetchedItem(request, session, single, descriptor, answer, finish);
}

// Reads the answer to one get into the shared response. Each path calls finish once, or hands it
// to GetTeamFenwel's callback, because QueryByIds counts these calls to know when it is done.
void FenwelV2CloudStoreImpl::ReadFetchedItem(
    HttpRequest* request, TokenBucketSession* session, bool single,
    const fenwel::ds::DataserviceRequestDescriptor& descriptor,
    std::shared_ptr<fenwel::ds::ItemQueryResponse> answer, const std::function<void()>& finish) {
  HttpResponse* response = request->response();
  CloudStoreLog(response, request->url());
  StatusWithMessage result;
  PreProcessHttpResponse(response, &result, session);
  if (result.status != SUCCESS && result.status != PARTIAL_RESULTS) {
    // With several ids the failure is not recorded, so that one bad item does not spoil the answer
    // for the others. With a single id it is the whole result and must reach the caller.
    if (single) {
      answer->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
      answer->set_error_message(result.message);
    }
    return finish();
  }
  auto file = File::New();
  sparrin::client::Status parsed = ClientServiceRequest::ParseResponse(response, file.get());
  // An item that does not exist is a valid answer, not an error: the result is a success with no
  // item added, even for a single id.
  if (parsed.error_code() == sparrin::client::NOT_FOUND) {
    answer->set_status(fenwel::ds::SUCCESS);
    return finish();
  }
  if (!parsed.ok() || !file->value().isObject()) {
    if (single) {
      answer->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      answer->set_error_message(HttpResponseErrorMessage(*response));
    }
    return finish();
  }
  const Json::Value& value = file->value();
  std::string id = TextMember(value, "id");
  // Files inside a team space carry its id too, but differ in their own. Id "a" with teamFenwelId
  // "a" is the root and is fetched again as a team space; id "b" with teamFenwelId "a" is
  // converted as an ordinary file.
  if (value.isMember("teamFenwelId") && TextMember(value, "teamFenwelId") == id) {
    // The root folder of a team space stands for the team space itself.
    GetTeamFenwel(id, descriptor,
                  [answer, single, finish](StatusWithMessage result, const fenwel::ds::Item& item) {
                    if (result.status == SUCCESS || result.status == PARTIAL_RESULTS) {
                      *answer->add_item() = item;
                    } else if (single) {
                      answer->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
                      answer->set_error_message(result.message);
                    }
                    finish();
                  });
    return;
  }
  answer->set_status(fenwel::ds::SUCCESS);
  ConvertFileToItem(*file, answer->add_item());
  finish();
}

// Decides what a 409 on a create means and calls back once. For a team space it makes sure that
// the next request differs and reports a failure. For a file it asks for the item under the id the
// create used, and if it is there, the create counts as done.
void FenwelV2CloudStoreImpl::HandleCreateConflict(const MutateItemRequest& mutation,
                                                  const MutateCallback& callback) {
  if (mutation.is_team_fenwel()) {
    // The next attempt sends another request id.
    ++create_conflicts_[static_cast<uint64_t>(mutation.stable_id())];
    // Nothing is sent again from here. The caller gets a failure, and the raised count takes
    // effect when it asks for the create once more.
    fenwel::ds::MutateItemResponse answer;
    answer.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    answer.set_is_team_fenwel(true);
    callback(answer);
    return;
  }
  if (!mutation.has_existing_item_id()) {
    Check(Here("HandleCreateConflict"),
          "Assertion failed: (create_request.has_existing_item_id())");
  }
  BRANNIC_LOG(INFO, "Create failed with HTTP 409 for item %s", mutation.existing_item_id().c_str());
  fenwel::ds::FindByIdsRequest find;
  find.add_id(mutation.existing_item_id());
  find.mutable_request_descriptor()->set_reason(
      static_cast<fenwel::ds::DataserviceRequestDescriptor::Reason>(202));
  find.mutable_request_descriptor()->set_sync_type(
      static_cast<fenwel::ds::DataserviceRequestDescriptor::SyncType>(2));
  find.mutable_request_descriptor()->set_error_recovery(true);
  auto self = shared_from_this();
  std::string id = mutation.existing_item_id();
  QueryByIds(find, [self, id, callback](std::unique_ptr<fenwel::ds::ItemQueryResponse> found) {
    fenwel::ds::MutateItemResponse answer;
    Status status = static_cast<Status>(found->status());
    // One id was asked for, so exactly one item proves that the file exists, and it is returned as
    // if the create had just made it. A success without an item contradicts the 409 and is
    // reported as an error.
    if (status == SUCCESS && found->item_size() == 1) {
      answer.set_status(fenwel::ds::SUCCESS);
      answer.set_item_id(found->item(0).id());
      *answer.mutable_item() = found->item(0);
    } else if (status == SUCCESS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0, "Expected 1 item, got %d",
                       found->item_size());
      answer.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    } else {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0, "Failed to query item %s with status %s",
                       id.c_str(), Status_Name(status).c_str());
      self->metrics_delegate_->ReportConflictQueryFailure(status);
      // The status of the lookup is passed on unchanged, so a temporary failure stays temporary
      // for the caller. It is dependable here because a query for a single id reports its error.
      answer.set_status(found->status());
    }
    callback(answer);
  });
}

// Takes just the title and the parents from the mutation. What is not given is left out of the
// JSON rather than sent empty.
std::unique_ptr<FilesCopyRequest> FenwelV2CloudStoreImpl::MakeCopyMethod(
    const MutateItemRequest& mutation) {
  if (!mutation.has_source_id()) {
    Check(Here("MakeCopyMethod"), "Assertion failed: (copy_request.has_source_id())");
  }
  auto file = File::New();
  Json::Value* value = file->MutableValue();
  *value = Json::Value(Json::objectValue);
  if (!mutation.title().empty()) (*value)["title"] = mutation.title();
  for (const std::string& parent : mutation.parent()) {
    Json::Value entry(Json::objectValue);
    entry["id"] = parent;
    (*value)["parents"].append(entry);
  }
  auto request = service_->files().NewCopy(credential_.get(), mutation.source_id(), *file);
  SetItemFields(request.get());
  request->set_supports_team_fenwels(true);
  ApplyDescriptor(mutation, request.get());
  return request;
}

std::unique_ptr<ClientServiceRequest> FenwelV2CloudStoreImpl::MakeUpdateRequest(
    const MutateItemRequest& mutation) {
  if (!mutation.is_team_fenwel()) return MakeUpdateMethod(mutation);
  auto team = TeamFenwel::New();
  *team->MutableValue() = TeamFenwelFromMutateRequest(mutation);
  auto request = service_->teamfenwels().NewUpdate(credential_.get(), mutation.id(), *team);
  request->set_fields(kTeamFenwelFields);
  ApplyDescriptor(mutation, request.get());
  return request;
}

std::unique_ptr<ClientServiceRequest> FenwelV2CloudStoreImpl::MakeUpdateMethod(
    const MutateItemRequest& mutation) {
  if (mutation.update_viewed_date()) {
    // Marking the item viewed and nothing else is a get that says so.
    MutateItemRequest reduced;
    // Rebuilds the mutation from the few fields that a plain "viewed" mark may carry. If both
    // serialize to the same bytes, nothing else was set and a get is enough. With a title as well,
    // the bytes differ and the full update below is sent. A field added to the message later and
    // not copied here also leads to the full update.
    reduced.set_id(mutation.id());
    reduced.set_type(MutateItemRequest::UPDATE);
    reduced.set_update_viewed_date(true);
    // Copied just when present: setting an absent field, even to its default, could add bytes and
    // make the two messages differ.
    if (mutation.has_etag()) reduced.set_etag(mutation.etag());
    for (const auto& space : mutation.spaces()) *reduced.add_spaces() = space;
    if (mutation.has_request_descriptor()) {
      *reduced.mutable_request_descriptor() = mutation.request_descriptor();
    }
    if (reduced.SerializeAsString() == mutation.SerializeAsString()) {
      auto get = MakeGetMethod(mutation.id(), mutation.request_descriptor());
      get->set_update_viewed_date(true);
      return get;
    }
  }
  auto file = File::New();
  *file->MutableValue() = FileFromMutateRequest(mutation);
  auto request =
      service_->files().NewUpdate(credential_.get(), mutation.id(), file.get(), "", nullptr);
  request->set_modified_date_behavior("FENWEL_UI_OFFLINE");
  request->set_supports_team_fenwels(true);
  request->set_update_viewed_date(mutation.update_viewed_date());
  SetItemFields(request.get());
  ApplyDescriptor(mutation, request.get());
  // Joins ids with commas and none at the ends: "a" and "b" give "a,b", a single "a" stays "a".
  // The callers check for an empty list first, so no empty parameter is sent.
  auto joined = [](const auto& ids) {
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
    return text;
  };
  if (mutation.add_parent_size() > 0) request->set_add_parents(joined(mutation.add_parent()));
  if (mutation.remove_parent_size() > 0) {
    request->set_remove_parents(joined(mutation.remove_parent()));
  }
  if (mutation.has_confirmed()) request->set_confirmed(mutation.confirmed());
  // Makes the update conditional, as HTTP defines it: the server applies it if the file still has
  // this etag and refuses otherwise, so a change made elsewhere in between is not overwritten.
  if (mutation.has_etag()) request->mutable_http_request()->AddHeader("If-Match", mutation.etag());
  return request;
}

std::unique_ptr<FilesRemoveRequest> FenwelV2CloudStoreImpl::MakeRemoveMethod(
    const MutateItemRequest& mutation) {
  auto request = service_->files().NewRemove(credential_.get(), mutation.id());
  SetItemFields(request.get());
  ApplyDescriptor(mutation, request.get());
  // The parent is optional, but more than one is asserted against because the request has room for
  // a single parent id.
  if (mutation.parent_size() > 0) {
    if (mutation.parent_size() != 1) {
      Check(Here("MakeRemoveMethod"), "Assertion failed: (remove_request.parent_size() == 1)");
    }
    request->set_parent_id(mutation.parent(0));
  }
  return request;
}

void FenwelV2CloudStoreImpl::ParseMutateResponse(HttpResponse* response,
                                                 fenwel::ds::MutateItemResponse* answer) {
  auto file = File::New();
  // A missing response is given a failed parse status, so it runs through the same error branch as
  // an unreadable body. The 2xx test below then checks the pointer again before it uses it.
  sparrin::client::Status parsed = response != nullptr
                                       ? ClientServiceRequest::ParseResponse(response, file.get())
                                       : sparrin::client::Status(sparrin::client::INTERNAL, "");
  if (!parsed.ok()) {
    BRANNIC_LOG(INFO, "Error parsing response: %s", parsed.error_message().c_str());
    if (response != nullptr && response->http_code() / 100 == 2) {
      // A success whose body was cut or garbled names no file: read as an answer without its
      // file, which is not done, rather than as a refusal that takes back the user's change.
      answer->set_status(fenwel::ds::SUCCESS);
      // Creates an empty item, so the answer has one, but without an id. The answer's item_id is
      // not set either, and that is how MatchBatchResponses recognizes an unreadable body.
      answer->mutable_item();
      return;
    }
    answer->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    if (response != nullptr) answer->set_error_message(HttpResponseErrorMessage(*response));
    return;
  }
  answer->set_status(fenwel::ds::SUCCESS);
  ConvertFileToItem(*file, answer->mutable_item());
  answer->set_item_id(answer->item().id());
}

// An upload in a batch is sent in one piece from the first byte, so a context that carries a
// resumable URL or an offset belongs to another kind of upload.
void FenwelV2CloudStoreImpl::CheckBatchUpload(const BatchContext& context, const char* here) {
  if (!context.resumable_upload_url.empty()) {
    Check(Here(here), "Assertion failed: (batch_context.resumable_upload_url.empty())");
  }
  if (context.offset != 0) Check(Here(here), "Assertion failed: (batch_context.offset == 0)");
}

// Checks that each answer belongs to the call whose slot it is in, then calls back once. There are
// three outcomes: the answers as they are, a copy in which just the foreign ones are failed, or a
// temporary failure for all calls when answers have changed places.
void FenwelV2CloudStoreImpl::MatchBatchResponses(
    const std::vector<fenwel::ds::MutateItemResponse>& responses,
    const std::vector<std::string>& expected, const BatchCallback& callback) {
  if (responses.size() != expected.size()) {
    BRANNIC_LOG(ERROR,
                "Mismatch between the number of requests sent in a batch and the number of "
                "responses received.");
    Check(Here("MatchBatchResponses"), "Assertion failed: (false)");
  }
  bool out_of_order = false;
  // Answers naming a file no call of the batch names: each fails its own call only.
  std::vector<size_t> foreign;
  // Never beyond the shorter list.
  size_t count = std::min(responses.size(), expected.size());
  for (size_t i = 0; i < count; ++i) {
    // An empty expectation belongs to a call without a known id, and a failed answer need not
    // carry an id, so neither can show a mix-up.
    if (expected[i].empty() || responses[i].status() != fenwel::ds::SUCCESS) continue;
    if (responses[i].item_id() == expected[i]) continue;
    // A file without an id names no request: it answers its own, unreadably, and the caller
    // reads it as an answer without a file.
    if (responses[i].item_id().empty()) {
      BRANNIC_LOG(ERROR, "Response for item ID %s carries a file without an id.",
                  expected[i].c_str());
      continue;
    }
    // Tells a stray file from swapped answers. With "a" and "b" expected, an answer "a" then "x"
    // fails the second call alone, while "b" then "a" marks the whole batch as out of order. The
    // search costs nothing for matching answers, which have been skipped above.
    if (std::find(expected.begin(), expected.end(), responses[i].item_id()) == expected.end()) {
      BRANNIC_LOG(ERROR, "Response for item ID %s names %s, a file of no request in the batch.",
                  expected[i].c_str(), responses[i].item_id().c_str());
      foreign.push_back(i);
      continue;
    }
    // Another call's file: the answers lost their order, and none can be trusted.
    BRANNIC_LOG(ERROR, "Received response out of order. Expected item ID %s, received: %s",
                expected[i].c_str(), "<DebugString unimplemented>");
    out_of_order = true;
  }
  if (!out_of_order) {
    if (foreign.empty()) {
      callback(responses);
      return;
    }
    std::vector<fenwel::ds::MutateItemResponse> own = responses;
    for (size_t i : foreign) {
      // Starts from a fresh message so that nothing of the foreign file remains, then puts back
      // the id the call was made for.
      own[i] = fenwel::ds::MutateItemResponse();
      own[i].set_status(fenwel::ds::TEMPORARILY_UNAVAILABLE);
      own[i].set_item_id(expected[i]);
      own[i].set_error_message("Response names a file of no request in the batch");
    }
    callback(own);
    return;
  }
  TraceSpanRef out_of_order_span = OpenSpan("MatchBatchResponses", 26);
  EndTraceSpan(&out_of_order_span);
  Check(Here("MatchBatchResponses"), "Assertion failed: (false)");
  // The answers are dropped as a whole, including those that matched or had failed by themselves,
  // because once the order is lost none can be assigned. The temporary status tells the caller
  // that the calls may be tried again.
  std::vector<fenwel::ds::MutateItemResponse> retry(expected.size());
  for (fenwel::ds::MutateItemResponse& response : retry) {
    response.set_status(fenwel::ds::TEMPORARILY_UNAVAILABLE);
    response.set_error_message("Received responses out-of-order");
  }
  callback(retry);
}

// Reports the ids together with a status and calls back on each path. On a failure the list is
// empty. The span is finished before the body is parsed, so it tells how the request went and not
// whether the ids were readable.
void FenwelV2CloudStoreImpl::OnFetchCloudIdsComplete(const IdsCallback& callback,
                                                     TraceSpanRef* span,
                                                     ClientServiceRequest* request) {
  std::vector<std::string> ids;
  StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
  FinishSpan(span, result.status == SUCCESS);
  if (result.status == SUCCESS) {
    auto generated = GeneratedIds::New();
    if (!ClientServiceRequest::ParseResponse(ResponseOf(request), generated.get()).ok() ||
        !generated->value().isObject()) {
      BRANNIC_LOG(ERROR, "Error parsing generate IDs response.");
      // The request went through but its body is of no use, so the status is changed before it
      // reaches the caller; otherwise an empty list would look like a valid answer.
      result.status = kHttpError;
    } else {
      const Json::Value& array = generated->value()["ids"];
      if (array.isArray()) {
        ids.reserve(array.size());
        for (const Json::Value& id : array) {
          // Entries that are not strings are skipped, so the list can be shorter than the array. A
          // missing array gives a success with no ids.
          if (id.isString()) ids.push_back(id.asString());
        }
      }
      result.status = SUCCESS;
    }
  }
  callback(result.status, ids);
}

}  // namespace brannic::fenwel_api
