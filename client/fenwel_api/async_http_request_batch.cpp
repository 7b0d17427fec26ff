/*
 * Packs several HTTP calls into one multipart request, sends it, and deals the parts of the answer
 * back to the calls by position. CloudRequestBatch collects calls until Execute, picks the plain
 * or the upload form and fills an AsyncHttpRequestBatch, which writes the body, sends it and
 * passes the answer to ProcessHttpResponse. ResolveResponses splits and checks a multipart answer,
 * HandleAuthError refreshes a credential after a 401, and CompleteAll notifies the calls before
 * Finish clears them and runs the batch callback. The body borrows readers from the elements, so
 * these have to stay until the answer is in.
 */
#include "client/fenwel_api/async_http_request_batch.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <random>

#include "client/base/logging.h"
#include "client/common/url_util.h"
#include "sparrin/clients/cpp/data/async_data_reader.h"
#include "sparrin/clients/cpp/data/composite_data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "sparrin/clients/cpp/util/url.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {
namespace {

using sparrin::client::AsyncDataReader;
using sparrin::client::DataReader;
using sparrin::client::HttpRequest;
using sparrin::client::HttpRequestCallback;
using sparrin::client::HttpResponse;
using sparrin::client::Status;

constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/async_http_request_batch";
constexpr char kInnerBoundaryPrefix[] = "lj12zto05kr2";

// Twelve base-32 digits from the low 60 bits of one draw, lowest five bits first: a draw of 33
// gives "110000000000" (33 & 31 is 1, 33 >> 5 is 1, then zeros). The generator is per thread, so
// batches made on several threads need no lock.
std::string RandomSuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string suffix;
  uint64_t bits = random();
  for (int i = 0; i < 12; ++i, bits >>= 5) suffix += kDigits[bits & 31];
  return suffix;
}

// Strips blanks and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The boundary parameter of a multipart Content-Type: the name in any case, the value bare or
// quoted, other parameters around it; empty when there is none.
std::string BoundaryOf(std::string_view content_type) {
  const size_t first = content_type.find(';');
  if (first == std::string_view::npos) return std::string();
  std::string_view rest = content_type.substr(first + 1);
  // For multipart/mixed; charset=x; boundary="a;b" the first round reads charset and moves past
  // its semicolon. The second looks for the closing quote before any semicolon and returns a;b, so
  // a semicolon inside quotes does not cut the value.
  while (!rest.empty()) {
    const size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::string();
    const bool boundary =
        sparrin::client::EqualsIgnoringCase(TrimSpace(rest.substr(0, equals)), "boundary");
    std::string_view value = TrimSpace(rest.substr(equals + 1));
    size_t end = 0;
    if (!value.empty() && value.front() == '"') {
      const size_t quote = value.find('"', 1);
      if (quote == std::string_view::npos) return std::string();
      end = value.find(';', quote);
      value = value.substr(1, quote - 1);
    } else {
      end = value.find(';');
      value = TrimSpace(value.substr(0, end));
    }
    if (boundary) return std::string(value);
    if (end == std::string_view::npos) break;
    // end was counted in the trimmed value, so the same trim comes before the cut; otherwise
    // blanks after the equals sign would shift it.
    rest = TrimSpace(rest.substr(equals + 1)).substr(end + 1);
  }
  return std::string();
}

// True when a part's head has a Content-Type of application/http, the name and the type in any
// case, with any parameters.
bool IsHttpPartHead(std::string_view head) {
  // The head comes without its closing blank line, so its last line has no line break and end is
  // npos there. The first Content-Type line decides; later ones are not looked at.
  while (!head.empty()) {
    const size_t end = head.find(http::kCrLf);
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !sparrin::client::EqualsIgnoringCase(TrimSpace(line.substr(0, colon)), "content-type")) {
      continue;
    }
    std::string_view type = line.substr(colon + 1);
    type = TrimSpace(type.substr(0, type.find(';')));
    return sparrin::client::EqualsIgnoringCase(type, "application/http");
  }
  return false;
}

// One part of an upload batch's body, read asynchronously.
class AsyncPart {
 public:
  virtual ~AsyncPart() = default;
  // 0 on success, any other value on failure.
  virtual int Rewind() = 0;
  // A negative length means that it is not known, and makes the length of the whole body negative
  // too.
  virtual void Length(std::function<void(int64_t)> callback) = 0;
  // Reports the number of bytes put in `buffer`, 0 at the end of the part, or a negative number on
  // failure. CompositeAsyncReader leaves a part for good on 0, so 0 must not stand for "nothing
  // yet".
  virtual void Read(int64_t max, char* buffer, std::function<void(int64_t)> callback) = 0;
};

// A synchronous reader as an asynchronous part; owning for the texts made here.
class ReaderPart : public AsyncPart {
 public:
  // owned_ is declared before reader_ and so is set first, which lets reader_ point at the owned
  // reader. With no owned one the caller's reader is borrowed and must outlive the part.
  ReaderPart(std::unique_ptr<DataReader> owned, DataReader* reader)
      : owned_(std::move(owned)), reader_(owned_ ? owned_.get() : reader) {}
  int Rewind() override { return reader_->SetOffset(0) == 0 ? 0 : -1; }
  void Length(std::function<void(int64_t)> callback) override { callback(reader_->total_length()); }
  void Read(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    int64_t count = reader_->ReadToBuffer(max, buffer);
    callback(reader_->error() ? -1 : count);
  }

 private:
  std::unique_ptr<DataReader> owned_;
  DataReader* reader_;
};

// An element's media; the element keeps owning it.
class MediaPart : public AsyncPart {
 public:
  explicit MediaPart(AsyncDataReader* media) : media_(media) {}
  // A retried attempt (a handler's retry, a redirect) sends the media again from its start;
  // media not read yet is there already.
  int Rewind() override {
    // Checked first, so media in error fails the rewind even when this part has not read from it.
    if (media_->HasError()) return -1;
    return !read_ || media_->Rewind() ? 0 : -1;
  }
  void Length(std::function<void(int64_t)> callback) override {
    media_->TotalLengthIfKnown(std::move(callback));
  }
  void Read(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    // Stays set from here on, so later rewinds go to the media itself.
    read_ = true;
    media_->ReadAsync(max, buffer, std::move(callback));
  }

 private:
  AsyncDataReader* media_;
  bool read_ = false;
};

// The upload batch's body: its parts one after the other.
class CompositeAsyncReader : public AsyncDataReader {
 public:
  void AddText(std::string text) {
    parts_.push_back(std::make_unique<ReaderPart>(
        sparrin::client::NewInMemoryDataReaderOwningString(std::move(text)), nullptr));
  }
  void AddReader(DataReader* reader) {
    parts_.push_back(std::make_unique<ReaderPart>(nullptr, reader));
  }
  void AddMedia(AsyncDataReader* media) { parts_.push_back(std::make_unique<MediaPart>(media)); }

  bool Rewind() override { return RewindParts() == 0; }

  // Goes on to the remaining parts after one fails and returns the first failure. When all
  // succeed, an earlier read error is cleared as well, so a new attempt starts afresh.
  int RewindParts() {
    int error = 0;
    for (auto& part : parts_) {
      int result = part->Rewind();
      if (error == 0 && result != 0) error = result;
    }
    current_ = 0;
    error_ = error != 0;
    return error;
  }

  bool HasError() const override { return error_; }

  // Adds up lengths that may arrive at once or later, in any order and on different threads: each
  // answer fills its own slot and the last one makes the sum. Lengths 10, -1 and 5 give -1, since
  // one unknown part leaves the whole unknown. The shared Gather lives as long as a part still
  // holds its callback.
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override {
    struct Gather {
      std::mutex mutex;
      std::vector<int64_t> lengths;
      size_t answered = 0;
      std::function<void(int64_t)> callback;
    };
    auto gather = std::make_shared<Gather>();
    gather->lengths.assign(parts_.size(), 0);
    gather->callback = std::move(callback);
    // Without parts no last answer would come to report the sum.
    if (parts_.empty()) {
      gather->callback(0);
      return;
    }
    for (size_t i = 0; i < parts_.size(); ++i) {
      parts_[i]->Length([gather, i](int64_t length) {
        std::unique_lock<std::mutex> lock(gather->mutex);
        gather->lengths[i] = length;
        if (++gather->answered < gather->lengths.size()) return;
        int64_t total = 0;
        for (int64_t part : gather->lengths) {
          if (part < 0) {
            total = part;
            break;
          }
          total += part;
        }
        // The callback is the caller's code and runs without the lock held.
        lock.unlock();
        gather->callback(total);
      });
    }
  }

  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    ReadFrom(max, buffer, 0, std::move(callback));
  }

 private:
  // Fills the buffer across parts by calling itself from the part's callback. With parts of 10 and
  // 5 bytes and a max of 12, the first read gives 10; the next asks for 2 and gets 0, which moves
  // on to the second part, whose 2 bytes make 12 and end the call. The next ReadAsync starts with
  // the 3 bytes left. The reader must outlive a pending read, because the callback works on its
  // members.
  void ReadFrom(int64_t max, char* buffer, int64_t count, std::function<void(int64_t)> callback) {
    if (count == max || current_ >= parts_.size()) {
      callback(count);
      return;
    }
    parts_[current_]->Read(max - count, buffer + count,
                           [this, max, buffer, count, callback](int64_t read) mutable {
                             // Bytes already copied during this call are not reported, only the
                             // failure. error_ then stays set until a rewind succeeds.
                             if (read < 0) {
                               error_ = true;
                               callback(read);
                               return;
                             }
                             if (read == 0) ++current_;
                             ReadFrom(max, buffer, count + read, std::move(callback));
                           });
  }

  std::vector<std::unique_ptr<AsyncPart>> parts_;
  size_t current_ = 0;
  bool error_ = false;
};

// A text shorter than the prefix does not match; an empty prefix matches everything.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

BatchElementRequest::BatchElementRequest(const std::string& method,
                                         sparrin::client::HttpTransport* transport)
    : HttpRequest(method, transport) {}

// An element only carries one call's request and response for the batch, so running it by itself
// ends in an INTERNAL status and sends nothing.
void BatchElementRequest::DoExecute(HttpResponse* response) {
  response->state()->set_transport_status(Status(
      sparrin::client::INTERNAL, "Elements in batch requests should not be executed individually"));
}

AsyncHttpRequestBatch::AsyncHttpRequestBatch(Mode mode,
                                             const sparrin::client::ClientService* service,
                                             ShutdownFlag shutdown_flag)
    : mode_(mode),
      boundary_(std::string(kBoundaryPrefix) + RandomSuffix()),
      shutdown_flag_(std::move(shutdown_flag)) {
  root_ = std::string(service->service_root());
  if (!root_.empty() && root_.back() == '/') root_.pop_back();
  prefixed_root_ = root_.find("https://") == std::string::npos ? "https://" + root_ : root_;
  batch_request_ = service->transport()->NewHttpRequest(mode == kUpload ? http::kPut : http::kPost);
  // This is the upload endpoint whatever the mode. CloudRequestBatch::Execute sets another url for
  // a plain batch before sending it.
  batch_request_->set_url(prefixed_root_ + "/upload/fenwel");
  // Every call's Authorization line is in the body: a redirect must not take it elsewhere.
  batch_request_->set_carries_secret(true);
}

AsyncHttpRequestBatch::~AsyncHttpRequestBatch() {
  *alive_ = false;
  elements_.clear();
  if (batch_request_ && batch_request_->state()->done()) {
    batch_request_.release()->DeleteWhenDone();
  }
}

// The order of the Add calls is the order of elements_, and answers are matched by it. The url is
// noted before the conversion consumes the request and is put back on the element, so the call
// goes out with the url it had when added.
void AsyncHttpRequestBatch::AddRequest(
    std::unique_ptr<sparrin::client::ClientServiceRequest> request, HttpRequestCallback callback) {
  HttpRequest* http = request->mutable_http_request();
  std::string remembered = http != nullptr ? http->url() : "";
  std::unique_ptr<HttpRequest> prepared =
      sparrin::client::ClientServiceRequest::ConvertIntoHttpRequest(std::move(request));
  if (!prepared) return;
  // The element needs the method at construction, so it is read before the transfer deletes
  // `prepared`.
  auto element =
      std::make_unique<BatchElementRequest>(prepared->http_method(), batch_request_->transport());
  prepared.release()->TransferToAndDelete(element.get());
  if (callback) element->state()->set_notify_callback(element.get(), std::move(callback));
  if (!remembered.empty()) element->set_url(remembered);
  elements_.push_back(std::move(element));
}

// Requires a request, as it is dereferenced at once. Unlike in AddRequest, the url is used as the
// transfer leaves it.
void AsyncHttpRequestBatch::AddHttpRequest(std::unique_ptr<HttpRequest> request,
                                           HttpRequestCallback callback) {
  auto element =
      std::make_unique<BatchElementRequest>(request->http_method(), batch_request_->transport());
  request.release()->TransferToAndDelete(element.get());
  if (callback) element->state()->set_notify_callback(element.get(), std::move(callback));
  elements_.push_back(std::move(element));
}

// Writes the plain body: for each call a part head, the request line with its headers, and the
// content. `pieces` holds the readers in sending order, while `texts` owns just those made here;
// content readers stay with their elements.
void AsyncHttpRequestBatch::PrepareRequest() {
  std::vector<std::unique_ptr<DataReader>> texts;
  std::vector<DataReader*> pieces;
  auto text = [&](std::string piece) {
    texts.push_back(sparrin::client::NewInMemoryDataReaderOwningString(std::move(piece)));
    // The raw pointer stays good when `texts` grows, since growing moves the unique_ptrs and not
    // the readers they own.
    pieces.push_back(texts.back().get());
  };
  for (auto& element : elements_) {
    text("--" + boundary_ + http::kCrLf + "Content-Type: application/http" + http::kCrLf +
         "Content-Transfer-Encoding: binary" + http::kCrLf + http::kCrLf);
    if (element->credential() != nullptr) {
      Status status = element->Authorize();
      if (!status.ok()) {
        BRANNIC_LOG(ERROR, "Failed to authorize batched request: %s",
                    status.error_message().c_str());
        element->state()->set_transport_status(status);
        continue;
      }
    }
    // Written after Authorize, which adds the Authorization header that the loop below has to
    // copy.
    std::string head = element->http_method() + " " + element->url() + " HTTP/1.1" + http::kCrLf;
    for (const auto& [name, value] : element->headers()) head += name + ": " + value + http::kCrLf;
    head += http::kCrLf;
    text(std::move(head));
    if (DataReader* content = element->content_reader()) {
      // Content that was read before, say by an earlier attempt, is sent from its start.
      if (content->offset() != 0) content->SetOffset(0);
      pieces.push_back(content);
    }
  }
  text("--" + boundary_ + "--" + http::kCrLf);
  batch_request_->AddHeader(
      http::kContentType, std::string(http::kMultipartMixed) + "; boundary=\"" + boundary_ + "\"");
  // The deleter takes over `texts`, so the text readers live as long as the composite that reads
  // them and not just until this method returns.
  batch_request_->set_content_reader(sparrin::client::NewCompositeDataReader(
      std::move(pieces), sparrin::client::NewReadersDeleter(std::move(texts))));
}

// Writes the upload body, in which a call is an application/http part holding a multipart/related
// request: JSON metadata first, then the media. Authorization is taken from the first call alone
// and put on the batch, so calls in one upload batch are expected to share a credential. This
// happens before the loop below cuts the root off the urls, because the credential check needs the
// first call's url in full.
void AsyncHttpRequestBatch::PrepareFinalContentHttpRequest() {
  if (!elements_.empty() && elements_[0]->credential() != nullptr) {
    Status status = elements_[0]->Authorize();
    if (!status.ok()) {
      BRANNIC_LOG(ERROR, "Failed to authorize batched request: %s", status.error_message().c_str());
      batch_request_->state()->set_transport_status(status);
      return;
    }
    const std::string* authorization = elements_[0]->FindHeaderValue(http::kAuthorization);
    // The first call's token goes out on the batch itself, so the batch's url must carry it too.
    if (authorization != nullptr &&
        sparrin::client::MayCarryCredential(elements_[0]->url(), batch_request_->url())) {
      batch_request_->AddHeader(http::kAuthorization, *authorization);
    }
  }
  batch_request_->AddHeader(
      http::kContentType, std::string(http::kMultipartMixed) + "; boundary=\"" + boundary_ + "\"");
  batch_request_->AddHeader("x-zelk-authuser", "0");
  batch_request_->AddHeader("x-zelk-upload-protocol", "batch");
  auto body = std::make_unique<CompositeAsyncReader>();
  // The call's index is appended to this, so the inner boundaries differ from call to call, and
  // the random part makes a clash with the media's bytes unlikely.
  const std::string inner_prefix = std::string(kInnerBoundaryPrefix) + RandomSuffix() + "_";
  std::string host = prefixed_root_;
  if (StartsWith(host, "https://")) host.erase(0, 8);
  for (size_t i = 0; i < elements_.size(); ++i) {
    BatchElementRequest* element = elements_[i].get();
    std::string url = element->url();
    if (StartsWith(url, root_)) {
      url.erase(0, root_.size());
      element->set_url(url);
    }
    const std::string inner = inner_prefix + std::to_string(i);
    // The leading line break ends whatever came before, so the delimiter starts on a line of its
    // own.
    std::string head = std::string(http::kCrLf) + "--" + boundary_ + http::kCrLf +
                       "content-type: application/http" + http::kCrLf + http::kCrLf +
                       element->http_method() + " " + url + " HTTP/1.1" + http::kCrLf +
                       "content-type: multipart/related; boundary=" + inner + http::kCrLf +
                       "host: " + host + http::kCrLf + http::kCrLf + "--" + inner + http::kCrLf +
                       "content-type: application/json; charset=UTF-8" + http::kCrLf + http::kCrLf;
    body->AddText(std::move(head));
    if (DataReader* metadata = element->content_reader()) {
      // Empty metadata is sent as an empty object, because the part is declared as JSON.
      if (metadata->total_length() == 0) {
        body->AddText("{}");
      } else {
        body->AddReader(metadata);
      }
    }
    body->AddText(std::string(http::kCrLf) + "--" + inner + http::kCrLf +
                  "content-transfer-encoding: binary" + http::kCrLf + http::kCrLf);
    // Only borrowed: the media is read while the batch is being sent, so the element must not be
    // cleared before that is over.
    if (element->async_content_reader() != nullptr) body->AddMedia(element->async_content_reader());
    body->AddText(std::string(http::kCrLf) + "--" + inner + "--" + http::kCrLf);
  }
  body->AddText("--" + boundary_ + "--" + http::kCrLf);
  // Metadata readers may have been read before. A failed rewind is kept in error_, where HasError
  // reports it.
  body->RewindParts();
  batch_request_->set_async_content_reader(std::move(body));
}

void AsyncHttpRequestBatch::Execute(HttpRequestCallback callback) {
  // Stored before the send, since the answer's callback is what uses it.
  done_ = std::move(callback);
  if (mode_ == kUpload) {
    PrepareFinalContentHttpRequest();
  } else {
    PrepareRequest();
  }
  // The callback holds its own share of the flag, so it can still read it after the batch is gone.
  // It has to test the flag first, as LetGoAfterShutdown already touches members.
  std::shared_ptr<bool> alive = alive_;
  batch_request_->ExecuteAsync([this, alive](HttpRequest* outer) {
    if (!*alive || LetGoAfterShutdown()) return;
    ProcessHttpResponse(outer);
  });
}

// True once the shutdown flag is set; the callers then return without CompleteAll or Finish.
// Moving done_ into a local destroys it on return together with what it captured, without running
// it. No flag at all counts as no shutdown.
bool AsyncHttpRequestBatch::LetGoAfterShutdown() {
  if (!shutdown_flag_ || !shutdown_flag_->load()) return false;
  HttpRequestCallback dropped = std::move(done_);
  return true;
}

// Sorts the outer answer: a transport failure goes to the calls as it is, a status outside 200 to
// 299 is copied to them, and a multipart success is split by ResolveResponses. The last two go on
// through HandleAuthError, which may put off the notifications until a credential has been
// refreshed.
void AsyncHttpRequestBatch::ProcessHttpResponse(HttpRequest* outer) {
  HttpResponse* response = outer->response();
  Status transport = response->state()->transport_status();
  if (!transport.ok()) {
    BRANNIC_LOG(ERROR,
                "Batch request failed due to response transport failure,error code: %d, error "
                "message: %s",
                transport.error_code(), transport.error_message().c_str());
    // Each call ends with the reason, a refused redirect as much as a lost connection.
    for (auto& element : elements_) {
      // A call that already has a failure of its own keeps that reason.
      if (element->state()->transport_status().ok())
        element->state()->set_transport_status(transport);
    }
    CompleteAll();
    Finish();
    return;
  }
  const int32_t code = response->http_code();
  if (code < 200 || code > 299) {
    // Refused as a whole (a bad token, a quota, a bad request): every call gets that answer,
    // as it would have alone, so that it is classified and re-authorized like one.
    BRANNIC_LOG(ERROR, "Batch request refused as a whole with HTTP %d", code);
    std::string text;
    response->GetBodyString(&text);
    for (auto& element : elements_) {
      if (!element->state()->transport_status().ok()) continue;  // never sent
      HttpResponse* target = element->response();
      target->state()->set_http_code(code);
      for (const auto& [name, value] : response->headers()) target->AddHeader(name, value);
      target->body_writer()->Write(text);
      target->body_writer()->End();
      target->set_body_reader(target->body_writer()->NewDataReader());
    }
    // When the whole batch got a 401, the calls that were given this answer now carry it too, so
    // the same refresh starts as for a single refused part.
    HandleAuthError();
    return;
  }
  const std::string* content_type = response->FindHeaderValue(http::kContentType);
  if (content_type == nullptr) {
    BRANNIC_LOG(ERROR, "Expected multipart response content type.");
    Finish();
    return;
  }
  const std::string boundary = BoundaryOf(*content_type);
  if (boundary.empty()) {
    BRANNIC_LOG(ERROR, "Expected multipart response boundary marker.");
    Finish();
    return;
  }
  std::string body;
  response->GetBodyString(&body);
  if (!StartsWith(body, "--" + boundary + http::kCrLf)) {
    Status wrong(sparrin::client::UNKNOWN, "Response does not begin with boundary marker");
    BRANNIC_LOG_SITE(ERROR, kLogPath, "ResolveResponses", 0, "%s", wrong.error_message().c_str());
    for (auto& element : elements_) element->state()->set_transport_status(wrong);
  }
  // The Date of the outer answer goes along for parts that bring none of their own.
  std::string error = ResolveResponses(body, boundary, response->FindHeaderValue("Date"));
  if (!error.empty()) {
    BRANNIC_LOG(ERROR, "Responses from server were not as expected: %s", error.c_str());
  }
  // Runs after an error as well, because this is the step that leads to CompleteAll and Finish.
  HandleAuthError();
}

namespace {

// One part of a batch answer: where its HTTP answer lies, what is wrong with it, and the call
// number its Content-ID names (1-based, as the server numbers "response-N"; 0 when none).
struct AnswerPart {
  // A view into the body text held by ProcessHttpResponse, so a part must not outlive that string.
  std::string_view answer;
  std::string damage;
  size_t named_call = 0;
};

// What NamedCall gives for a "response-" name that is no call number.
constexpr size_t kNoCall = static_cast<size_t>(-1);

// The call number of a part head's "Content-ID: <response-N>" (angle brackets optional).
size_t NamedCall(std::string_view head) {
  constexpr std::string_view kName = "content-id:";
  size_t line = 0;
  while (line < head.size()) {
    size_t line_end = head.find(http::kCrLf, line);
    if (line_end == std::string_view::npos) line_end = head.size();
    std::string_view text = head.substr(line, line_end - line);
    // Skips the line break. After a last line without one this lies past the end, which stops the
    // loop.
    line = line_end + 2;
    if (text.size() < kName.size() ||
        !sparrin::client::EqualsIgnoringCase(text.substr(0, kName.size()), kName)) {
      continue;
    }
    std::string_view value = text.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '<' && value.back() == '>') {
      value = value.substr(1, value.size() - 2);
    }
    constexpr std::string_view kPrefix = "response-";
    // A Content-ID of another form counts as no name, and the part is then matched by its position
    // alone.
    if (value.substr(0, kPrefix.size()) != kPrefix) return 0;
    value.remove_prefix(kPrefix.size());
    // A number that names no call ("response-0", "response-x") is a wrong name, not none.
    if (value.empty() || value.size() > 9) return kNoCall;
    // At most nine digits get here, so the value stays below 1000000000 and cannot overflow.
    // "response-12" gives 12, "response-007" gives 7.
    size_t number = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return kNoCall;
      number = number * 10 + static_cast<size_t>(c - '0');
    }
    return number == 0 ? kNoCall : number;
  }
  return 0;
}

}  // namespace

// Works in three passes, so that no call is given an answer before the order of all parts is
// settled: split the body, compare the parts' number and names with the calls, then parse. With
// boundary b and two calls, a body of --b, part, --b, part, --b-- gives part 0 to elements_[0] and
// part 1 to elements_[1]. Returns the first problem for the log, or an empty string.
std::string AsyncHttpRequestBatch::ResolveResponses(const std::string& body,
                                                    const std::string& boundary,
                                                    const std::string* answer_date) {
  const std::string delimiter = "--" + boundary + http::kCrLf;
  const std::string close = "--" + boundary + "--";
  // Used only to spot a second part head inside a part; a part's own head is judged by
  // IsHttpPartHead, which allows other spellings.
  const std::string part_head =
      std::string("Content-Type: application/http") + http::kCrLf + http::kCrLf;
  std::vector<AnswerPart> parts;
  std::string split_error;
  size_t position = 0;
  // The first close line from where the parts are read; found once, not for every part.
  size_t closed = body.find(close);
  // An empty body skips the loop and is caught below as 0 parts for the calls made.
  while (position < body.size()) {
    size_t at = body.find(delimiter, position);
    if (at == std::string::npos) {
      split_error = "1) Expected boundary marker line";
      break;
    }
    const size_t start = at + delimiter.size();
    size_t end = body.find(delimiter, start);
    size_t next = end;
    if (closed != std::string::npos && closed < start) closed = body.find(close, start);
    // npos is the largest size_t, so a close line also wins when no delimiter follows, as after
    // the last part. Setting `next` to the body's size then ends the loop.
    if (closed != std::string::npos && closed < end) {
      // What follows the close line is an epilogue, which a reader ignores whatever it holds.
      end = closed;
      next = body.size();
    } else if (end == std::string::npos) {
      // Neither a delimiter nor a close line follows: the body was cut short, and the text at hand
      // may be half a part.
      split_error = "Expected boundary marker line";
      break;
    }
    // A part is read within its own delimiters: its head up to the first blank line, then the
    // answer. A damaged one fails its own call only.
    const std::string_view part = std::string_view(body).substr(start, end - start);
    const std::string blank = std::string(http::kCrLf) + http::kCrLf;
    size_t head_end = part.find(blank);
    // Without a blank line this is the part's size, so the answer is empty and the substr calls
    // below stay in range.
    size_t answer = head_end == std::string_view::npos ? part.size() : head_end + blank.size();
    AnswerPart found;
    if (head_end == std::string_view::npos || !IsHttpPartHead(part.substr(0, head_end))) {
      found.damage = "Expected Content-Type response header";
    } else if (part.substr(answer, 5) != "HTTP/") {
      found.damage = "Expected HTTP/1.1 response code";
    }
    // Read for damaged parts too, so a part with a bad answer still helps to check the order.
    if (head_end != std::string_view::npos) found.named_call = NamedCall(part.substr(0, head_end));
    // Another part's head or answer inside this one: a delimiter was lost, and with it the
    // order of every part from here on.
    std::string_view rest = part.substr(std::min(part.size(), answer + 5));
    // `rest` starts five characters into the answer, past its own "HTTP/", so the part's own
    // status line is not taken for a second one.
    if (rest.find(part_head) != std::string_view::npos ||
        rest.find(std::string(http::kCrLf) + "HTTP/1.") != std::string_view::npos) {
      const size_t index = parts.size();
      // There may be more parts than calls, so the index is checked before it is used.
      if (index < elements_.size()) {
        elements_[index]->state()->set_transport_status(Status(
            sparrin::client::DATA_LOSS, "Damaged batch answer part " + std::to_string(index) +
                                            ": Expected boundary marker line"));
      }
      split_error = "Expected boundary marker line before part " + std::to_string(index + 1);
      break;
    }
    found.answer = part.substr(answer);
    parts.push_back(std::move(found));
    position = next;
  }
  // Parts are matched to calls by their order alone. A whole answer with another number of parts
  // than calls, or a part that names another call, has lost that order: no call may take a
  // neighbour's answer, so every call fails, to be sent again.
  // A split error leaves the parts found uncounted: the lost one may be any of them.
  std::string mismatch = split_error;
  if (mismatch.empty() && parts.size() != elements_.size()) {
    mismatch =
        std::to_string(parts.size()) + " parts for " + std::to_string(elements_.size()) + " calls";
  }
  // Names count from 1 and parts from 0: with two calls, a first part named "response-2" has
  // named_call 2 where 1 is expected. Parts without a name pass.
  for (size_t i = 0; mismatch.empty() && i < parts.size(); ++i) {
    if (parts[i].named_call == kNoCall) {
      mismatch = "part " + std::to_string(i) + " names no call";
    } else if (parts[i].named_call != 0 && parts[i].named_call != i + 1) {
      // Takes one off, so the message counts calls from 0 as it does parts.
      mismatch =
          "part " + std::to_string(i) + " names call " + std::to_string(parts[i].named_call - 1);
    }
  }
  if (!mismatch.empty()) {
    Status wrong(sparrin::client::DATA_LOSS, "Batch answer does not match its calls: " + mismatch);
    for (auto& element : elements_) {
      // The call whose part swallowed another already has a more exact message, which is kept.
      if (element->state()->transport_status().ok()) element->state()->set_transport_status(wrong);
    }
    return wrong.error_message();
  }
  // One part per call from here on.
  std::string error;  // the first one, for the log
  for (size_t index = 0; index < parts.size(); ++index) {
    const AnswerPart& part = parts[index];
    // The order is known to hold here, so a damaged part can be charged to the call at its index
    // while the others are still parsed.
    if (!part.damage.empty()) {
      if (error.empty()) error = part.damage + " in part " + std::to_string(index);
      elements_[index]->state()->set_transport_status(
          Status(sparrin::client::DATA_LOSS,
                 "Damaged batch answer part " + std::to_string(index) + ": " + part.damage));
    } else {
      HttpResponse* target = elements_[index]->response();
      auto reader = sparrin::client::NewInMemoryDataReader(part.answer.data(), part.answer.size());
      sparrin::client::ParseHttpResponse(reader.get(), target);
      // A part was answered when the whole was: its dated Retry-After is reckoned from then.
      if (answer_date != nullptr && target->FindHeaderValue("Date") == nullptr) {
        target->AddHeader("Date", *answer_date);
      }
      // The body is ended before the reader over it is made, in the same order as for an answer
      // refused as a whole.
      target->body_writer()->End();
      target->set_body_reader(target->body_writer()->NewDataReader());
    }
  }
  return error;
}

// Looks for the first call answered with 401 and refreshes that call's credential, once for the
// whole batch. Without such a call, or without a credential on it, the calls are completed at
// once. Otherwise nobody has been notified when this returns: CompleteAll and Finish wait for the
// refresh, so the batch has to be kept until then.
void AsyncHttpRequestBatch::HandleAuthError() {
  BatchElementRequest* refused = nullptr;
  for (auto& element : elements_) {
    if (element->response()->http_code() == 401) {
      refused = element.get();
      break;
    }
  }
  if (refused == nullptr) {
    CompleteAll();
    Finish();
    return;
  }
  // With nothing to refresh, the 401 reaches the caller unchanged.
  if (refused->credential() == nullptr) {
    BRANNIC_LOG(ERROR, "Missing credential on individual request.");
    CompleteAll();
    Finish();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  refused->credential()->RefreshAsync([this, alive](Status status) {
    if (alive.expired() || LetGoAfterShutdown()) return;
    OnCredentialRefreshed(status);
  });
}

// Settles what the 401 calls report and then completes the whole batch. Nothing is sent again from
// here; a retry is up to the caller.
void AsyncHttpRequestBatch::OnCredentialRefreshed(const Status& status) {
  if (!status.ok()) {
    BRANNIC_LOG(ERROR, "Failed to refresh credential, error code: %d, error message: %s",
                status.error_code(), status.error_message().c_str());
  }
  // A credential that cannot be refreshed (a bad grant, no right, or no flow bound) leaves the
  // calls as authorization errors, so the caller learns it must sign in again; with a new token
  // (or a passing failure) they count as unavailable and are retried.
  const int32_t code = status.error_code();
  if (code != sparrin::client::INVALID_ARGUMENT && code != sparrin::client::PERMISSION_DENIED &&
      code != sparrin::client::FAILED_PRECONDITION) {
    // Only the 401s change: answers of 200, 401 and 404 end as 200, 500 and 404.
    for (auto& element : elements_) {
      if (element->response()->http_code() == 401) element->state()->set_http_code(500);
    }
  }
  CompleteAll();
  Finish();
}

// Lets each call reach its final state from the transport status and HTTP code set on it, so both
// must be in place before. A call's callback must not destroy the batch, as the loop and the
// Finish after it still use elements_.
void AsyncHttpRequestBatch::CompleteAll() {
  for (auto& element : elements_) element->state()->AutoTransitionAndNotifyIfDone();
}

// Comes after CompleteAll, because clearing an element drops the response its callback may want to
// read.
void AsyncHttpRequestBatch::Finish() {
  for (auto& element : elements_) element->Clear();
  if (done_) {
    // Moved to the stack first, so the callback does not run from a member and done_ cannot run
    // twice. Nothing of the batch is touched after the call.
    HttpRequestCallback done = std::move(done_);
    done(batch_request_.get());
  }
}

CloudRequestBatch::CloudRequestBatch(const FenwelOptions& options,
                                     const sparrin::client::ClientService* service,
                                     ShutdownFlag shutdown_flag)
    : options_(options), service_(service), shutdown_flag_(std::move(shutdown_flag)) {}

CloudRequestBatch::~CloudRequestBatch() = default;

// Only stored: whether the batch is plain or an upload is known once all calls are in. An entry
// holds either a service request or a plain HTTP request, and Execute tells them apart by which
// one is set.
void CloudRequestBatch::Add(std::unique_ptr<sparrin::client::ClientServiceRequest> request,
                            HttpRequestCallback callback) {
  pending_.push_back({std::move(request), nullptr, std::move(callback)});
}

void CloudRequestBatch::Add(std::unique_ptr<HttpRequest> request, HttpRequestCallback callback) {
  pending_.push_back({nullptr, std::move(request), std::move(callback)});
}

// One call with media is enough to send the whole batch in the upload form, the calls without
// media included.
void CloudRequestBatch::Execute(HttpRequestCallback callback) {
  size_t uploads = 0;
  for (const Entry& entry : pending_) {
    HttpRequest* http = entry.service_request ? entry.service_request->mutable_http_request()
                                              : entry.http_request.get();
    if (http != nullptr && http->async_content_reader() != nullptr) ++uploads;
  }
  // The entries are taken out and pending_ emptied, so calls added later belong to the next
  // Execute.
  std::vector<Entry> entries = std::move(pending_);
  pending_.clear();
  // Replaces, and so destroys, the batch of an earlier Execute. Start another only when the former
  // has finished, or its callback will not run.
  batch_ = std::make_unique<AsyncHttpRequestBatch>(
      uploads != 0 ? AsyncHttpRequestBatch::kUpload : AsyncHttpRequestBatch::kPlain, service_,
      shutdown_flag_);
  // Keeps the order of the Add calls, on which the matching of answers rests.
  for (Entry& entry : entries) {
    if (entry.service_request) {
      batch_->AddRequest(std::move(entry.service_request), std::move(entry.callback));
    } else {
      batch_->AddHttpRequest(std::move(entry.http_request), std::move(entry.callback));
    }
  }
  if (uploads == 0) {
    // Has to come before Execute, which sends to whatever url is set; the constructor left the
    // upload endpoint there. The batch url contains no item id, hence the empty one.
    batch_->batch_request()->set_url(BuildItemUrl(options_, "", false, ItemUrlKind::kBatch));
  }
  batch_->Execute(std::move(callback));
}

}  // namespace brannic::fenwel_api
