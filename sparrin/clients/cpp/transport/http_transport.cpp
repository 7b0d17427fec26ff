/*
 * Builds transports from a config's defaults and decides, after a redirect or an HTTP error,
 * whether a request goes out again. In both decisions an override for the HTTP code answers first
 * and the built-in rule second. The request is changed before the answer is yes, so the next
 * attempt sends it as it then stands. TransportConfig owns the error handler, while its default
 * options, and the copy in each transport, hold a bare pointer to it. The remaining functions make
 * the user agent, write a request's preamble and parse a response.
 */
#include "sparrin/clients/cpp/transport/http_transport.h"

#include <cctype>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/text.h"
#include "syncbase/base_logging.h"

namespace sparrin::client {
namespace {

constexpr char kLibraryAgent[] = "morrin-api-cpp-client";
// Major, minor, patch (empty) and the library's flavour.
constexpr char kLibraryVersion[] = "0.3-morrinclient";
constexpr size_t kExecutablePathMax = 4096;
constexpr char kNoReauthElsewhere[] =
    "Not attempting reauth on 401: the url may not carry the credential";

std::string OperatingSystemText() {
  struct utsname names = {};
  if (uname(&names) != 0) return "Unix";
  return std::string(names.sysname) + "/" + names.release;
}

// Narrows the view without copying, so the result points into the caller's text and lives only as
// long as that does. Text of white space alone gives an empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

void FailParse(HttpResponse* response, const std::string& message) {
  response->state()->set_transport_status(Status(UNKNOWN, message));
}

// The decimal after the first space: white space and a sign may lead; stops at a non-digit.
// Zero when there is no number or it is not a three-digit status code.
int32_t ParseStatusCode(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // For "HTTP/1.1 404 Not Found" the value grows 4, 40, 404 and the loop stops at the space.
  int32_t code = 0;
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    code = code * 10 + (c - '0');
    // Leaving as soon as the value passes 999 also keeps a long run of digits from overflowing the
    // integer.
    if (code > 999) return 0;
  }
  return negative ? 0 : code;
}

}  // namespace

void TransportOptions::set_ca_certificates_path(std::string path) {
  ca_certificates_path = std::move(path);
  // Set anew on each call, so a later call with an ordinary path turns the switch off again.
  ssl_verification_disabled = ca_certificates_path == kDisableSslVerification;
  if (ssl_verification_disabled) BASE_LOG(WARNING) << "Disabled SSL verification";
}

HttpTransport::HttpTransport(const TransportOptions& options) : options_(options) {}

HttpTransport::~HttpTransport() = default;

// Looks up the code the request's state holds at this moment; null means that the built-in rule
// decides.
const HttpTransportErrorHandler::Override* HttpTransportErrorHandler::FindOverride(
    HttpRequest* request) const {
  auto found = overrides_.find(request->state()->http_code());
  return found == overrides_.end() ? nullptr : &found->second;
}

bool HttpTransportErrorHandler::OnTransportError(int32_t, HttpRequest*) { return false; }

// Does not go through OnTransportError, so a subclass that wants retries in both forms must
// override both.
void HttpTransportErrorHandler::OnTransportErrorAsync(int32_t, HttpRequest*, Decision callback) {
  callback(false);
}

bool HttpTransportErrorHandler::OnRedirect(int32_t num_redirects, HttpRequest* request) {
  return DecideRedirect(num_redirects, request);
}

void HttpTransportErrorHandler::OnRedirectAsync(int32_t num_redirects, HttpRequest* request,
                                                Decision callback) {
  callback(DecideRedirect(num_redirects, request));
}

bool HttpTransportErrorHandler::DecideRedirect(int32_t num_redirects, HttpRequest* request) {
  // An override replaces the whole rule: PrepareRedirect is not called for it here.
  if (const Override* decision = FindOverride(request)) return (*decision)(num_redirects, request);
  int32_t code = request->state()->http_code();
  // Declines 300, 304 and 308 without touching the transport status, so the HTTP code stays the
  // request's result.
  if (code < 301 || code > 307 || code == 304) return false;
  Status status = request->PrepareRedirect(num_redirects);
  if (status.ok()) return true;
  // Storing the reason lets the request end with it, for example a missing Location header,
  // instead of with the bare 3xx code.
  request->state()->set_transport_status(status);
  return false;
}

bool HttpTransportErrorHandler::OnHttpError(int32_t num_retries, HttpRequest* request) {
  if (const Override* decision = FindOverride(request)) return (*decision)(num_retries, request);
  // Zero retries means the first attempt failed. A second 401, after a fresh token, therefore ends
  // the request instead of looping.
  if (request->state()->http_code() != 401 || num_retries != 0) return false;
  AuthorizationCredential* credential = request->credential();
  if (credential == nullptr) return false;
  // A 401 from where the credential may not go (a redirect's other host) gets no token at all.
  if (!request->MayCarryCredential()) {
    BASE_LOG(ERROR) << kNoReauthElsewhere;
    return false;
  }
  Status refreshed = credential->Refresh();
  if (!refreshed.ok()) {
    BASE_LOG(ERROR) << "Failed refreshing credential: " << refreshed.error_message();
    return false;
  }
  // The refresh renews the credential; the request still has the old token in its headers until it
  // is authorized again.
  Status authorized = request->Authorize();
  if (!authorized.ok()) {
    BASE_LOG(ERROR) << "Failed reauthorizing request: " << authorized.error_message();
    return false;
  }
  return true;
}

// Each early return gives the decision first, because the execution waits for it. Unlike
// OnHttpError, a failed refresh can change the HTTP code here, through OnCredentialRefreshed.
void HttpTransportErrorHandler::OnHttpErrorAsync(int32_t num_retries, HttpRequest* request,
                                                 Decision callback) {
  if (const Override* decision = FindOverride(request)) {
    callback((*decision)(num_retries, request));
    return;
  }
  if (request->state()->http_code() != 401) {
    callback(false);
    return;
  }
  if (num_retries != 0) {
    BASE_LOG(ERROR) << "Not attempting reauth on 401: Retries exhausted.";
    callback(false);
    return;
  }
  AuthorizationCredential* credential = request->credential();
  if (credential == nullptr) {
    BASE_LOG(ERROR) << "Not attempting reauth on 401: No credential provided";
    callback(false);
    return;
  }
  if (!request->MayCarryCredential()) {
    BASE_LOG(ERROR) << kNoReauthElsewhere;
    callback(false);
    return;
  }
  // A request cleared or destroyed while the refresh runs is not touched when it answers.
  credential->RefreshAsync([this, callback = std::move(callback), request,
                            execution = request->execution()](Status status) {
    // The handle was taken before the refresh began. Once it has expired, `request` may be a
    // dangling pointer, so only the decision is given and the pointer is not used.
    if (execution.expired()) {
      callback(false);
      return;
    }
    OnCredentialRefreshed(callback, request, status);
  });
}

void HttpTransportErrorHandler::OnCredentialRefreshed(Decision callback, HttpRequest* request,
                                                      const Status& refresh_status) {
  if (!refresh_status.ok()) {
    BASE_LOG(ERROR) << "Failed refreshing credential: " << refresh_status.error_message() << " "
                    << refresh_status.error_code();
    // A credential that cannot be refreshed (bad grant, no right, no flow bound) keeps the 401,
    // so the caller learns it must sign in again instead of retrying a server error; a refresh
    // cut short by its caller's shutdown ends the request ABORTED, as its next attempt would.
    int32_t code = refresh_status.error_code();
    if (code == ABORTED) {
      request->state()->set_http_code(0);
      request->state()->set_transport_status(refresh_status);
    } else if (code != INVALID_ARGUMENT && code != PERMISSION_DENIED &&
               code != FAILED_PRECONDITION) {
      // UNAVAILABLE, for example, turns the 401 into a 500, while FAILED_PRECONDITION leaves the
      // 401 standing.
      request->state()->set_http_code(500);
    }
    callback(false);
    return;
  }
  Status authorized = request->credential() != nullptr
                          ? request->Authorize()
                          : Status(FAILED_PRECONDITION, "No credential");
  if (!authorized.ok()) {
    BASE_LOG(ERROR) << "Failed reauthorizing request: " << authorized.error_message();
    callback(false);
    return;
  }
  callback(true);
}

// Reads the defaults at call time, so later changes to them reach later transports only. The
// observer is lent as a bare pointer, so the factory must outlive the transports it made. A null
// from AllocTransport is passed on.
std::unique_ptr<HttpTransport> HttpTransportFactory::New() {
  std::unique_ptr<HttpTransport> transport = AllocTransport(config_->default_transport_options());
  if (transport && observer_) transport->set_observer(observer_.get());
  return transport;
}

TransportConfig::TransportConfig() {
  ResetDefaultErrorHandler(std::make_unique<HttpTransportErrorHandler>());
}

TransportConfig::~TransportConfig() = default;

void TransportConfig::ResetDefaultTransportFactory(std::unique_ptr<HttpTransportFactory> factory) {
  factory_ = std::move(factory);
}

// The move destroys the previous handler, so the pointer in the default options is renewed right
// after it. Transports made earlier keep their copy of the old pointer; replace the handler before
// making any.
void TransportConfig::ResetDefaultErrorHandler(std::unique_ptr<HttpTransportErrorHandler> handler) {
  error_handler_ = std::move(handler);
  default_options_.error_handler = error_handler_.get();
}

// Writes `*status` only when there is no factory; otherwise it keeps the caller's value, and the
// returned pointer tells whether there is a transport.
std::unique_ptr<HttpTransport> TransportConfig::NewDefaultTransport(Status* status) {
  if (!factory_) {
    *status = Status(INTERNAL, "ResetDefaultTransportFactory has not been called.");
    return nullptr;
  }
  return factory_->New();
}

std::unique_ptr<HttpTransport> TransportConfig::NewDefaultTransportOrDie() {
  Status status;
  std::unique_ptr<HttpTransport> transport = NewDefaultTransport(&status);
  BASE_CHECK(transport != nullptr) << "Could not create transport.";
  return transport;
}

// Looks for the dot after the last slash only, so "/opt/v1.2/tool" gives "tool". Only the last
// extension goes: "a.b.c" gives "a.b".
std::string ApplicationNameOfExecutable(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string BuildUserAgent(std::string_view application_name) {
  std::string agent;
  if (!application_name.empty()) {
    agent.append(application_name);
    agent.push_back(' ');
  }
  agent += kLibraryAgent;
  agent += "/";
  agent += kLibraryVersion;
  agent += " ";
  agent += OperatingSystemText();
  return agent;
}

std::string DefaultUserAgent() {
  std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
  char buffer[kExecutablePathMax];
  ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer));
  // readlink adds no terminating null, so the length it returns bounds the string. After a failure
  // "./" yields an empty application name, and the user agent starts with the library's name.
  std::string path = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "./";
  return BuildUserAgent(ApplicationNameOfExecutable(path));
}

// Stops at the first failed write, so part of the preamble may already be in the writer when an
// error comes back. The body is left to the caller.
Status WriteHttpRequestPreamble(const HttpRequest& request, DataWriter* writer) {
  Status status = writer->Write(request.http_method() + " " + request.url() + " HTTP/1.1\r\n");
  if (!status.ok()) return status;
  for (const auto& [name, value] : request.headers()) {
    status = writer->Write(name + ": " + value + http::kCrLf);
    if (!status.ok()) return status;
  }
  return writer->Write(http::kCrLf);
}

void ParseHttpResponse(DataReader* reader, HttpResponse* response) {
  response->Clear();
  std::string line;
  // The version must match exactly: a line starting with "HTTP/1.0 " is refused.
  if (!reader->ReadUntilPatternInclusive(http::kCrLf, &line) || line.size() < 9 ||
      line.compare(0, 9, "HTTP/1.1 ") != 0) {
    FailParse(response, "Expected leading 'HTTP/1.1'");
    return;
  }
  int32_t code = ParseStatusCode(std::string_view(line).substr(0, line.size() - 2));
  if (code == 0) {
    FailParse(response, "Expected HTTP response code on first line");
    return;
  }
  response->state()->set_http_code(code);
  size_t stored = 0;
  for (;;) {
    if (!reader->ReadUntilPatternInclusive(http::kCrLf, &line)) {
      FailParse(response, reader->done() ? "Expected headers to end with an empty CRLF"
                                         : "Expected header to end with CRLF");
      return;
    }
    if (line == http::kCrLf) {
      // The body is taken from what follows the empty line; the parsed headers, Content-Length
      // among them, are not consulted for its size.
      response->body_writer()->Write(reader, -1);
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      FailParse(response, "Expected ':' in header #" + std::to_string(stored));
      return;
    }
    std::string_view text(line);
    // The count leaves out the name, the colon and the CRLF. "A: b\r\n" has size 6 and its colon
    // at 1, so two characters, " b", remain and trim to "b".
    response->AddHeader(std::string(Trim(text.substr(0, colon))),
                        std::string(Trim(text.substr(colon + 1, text.size() - colon - 3))));
    ++stored;
  }
}

}  // namespace sparrin::client
