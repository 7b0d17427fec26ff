/*
 * Serves canned resources over loopback from one background thread, which answers a single
 * connection at a time and closes it after one request. Tests set resources and read the recorded
 * requests from their own thread. One mutex guards the shared state and is not held during socket
 * reads or writes, so a slow client does not block those calls.
 */
#include "testing/http/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Connections wait here while one is answered; clients may open many at once.
constexpr int kBacklog = 128;

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that hung up
// cause an error return instead of a SIGPIPE that could end the test process; the rest of the data
// is then dropped.
void sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t put = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace

// Names match without regard to case and the first match wins. An absent header and an empty one
// both give "", and `has` tells them apart.
std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

bool SeenRequest::has(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

LoopbackHttpServer::LoopbackHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is zero, so the kernel picks a free one and getsockname reads it back.
  // Listening starts before the constructor returns, so clients can connect at once.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, kBacklog) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("loopback server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Also ends a held answer, which could otherwise delay the join by up to 30 seconds.
    releasedFlag_ = true;
  }
  released_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  // The thread must end before the descriptor is closed, since it still polls and accepts on it.
  thread_.join();
  ::close(listenFd_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::set(const std::string& path, Resource resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  resources_[path] = std::move(resource);
}

std::vector<SeenRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    releasedFlag_ = true;
  }
  released_.notify_all();
}

void LoopbackHttpServer::serve() {
  for (;;) {
    // The poll times out after 100 ms, so the stop flag is checked regularly even when no client
    // connects.
    pollfd waiting{listenFd_, POLLIN, 0};
    ::poll(&waiting, 1, 100);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (!(waiting.revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++closed_;
    }
    closedChanged_.notify_all();
  }
}

// `count` is a total since the server started, not since this call. Connections that broke off
// before a full request count too. Gives false after 30 seconds.
bool LoopbackHttpServer::waitClosed(std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return closedChanged_.wait_for(lock, std::chrono::seconds(30), [&] { return closed_ >= count; });
}

void LoopbackHttpServer::answer(int fd) {
  std::string head;
  char chunk[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    head.append(chunk, static_cast<std::size_t>(got));
  }
  SeenRequest seen;
  std::size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  std::size_t first = requestLine.find(' ');
  std::size_t second = requestLine.find(' ', first + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from position 4:
  // "/a".
  seen.path = requestLine.substr(first + 1, second - first - 1);
  std::size_t cursor = lineEnd + 2;
  for (;;) {
    std::size_t end = head.find("\r\n", cursor);
    // A line end right at the cursor is the blank line that closes the headers.
    if (end == cursor || end == std::string::npos) break;
    std::string line = head.substr(cursor, end - cursor);
    std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    // With nothing but spaces the search gives npos, and the erase then leaves an empty value.
    value.erase(0, value.find_first_not_of(' '));
    seen.headers.emplace_back(line.substr(0, colon), value);
    cursor = end + 2;
  }
  // A request body of Content-Length bytes (POST); what came with the head counts first.
  const std::string length = seen.header("Content-Length");
  if (!length.empty()) {
    const std::size_t wanted = std::stoul(length);
    std::string body = head.substr(head.find("\r\n\r\n") + 4);
    while (body.size() < wanted) {
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      body.append(chunk, static_cast<std::size_t>(got));
    }
    seen.body = body.substr(0, wanted);
  }
  Resource resource;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before anything is sent, so a client that has its response can rely on finding the
    // request in requests(). Unknown paths are recorded as well.
    requests_.push_back(seen);
    auto found = resources_.find(seen.path);
    if (found != resources_.end()) {
      // A copy, so a later set() for the same path does not disturb this answer.
      resource = found->second;
      known = true;
    }
  }
  if (!known) resource.status = 404;
  if (resource.status != 200) {
    sendAll(fd, "HTTP/1.1 " + std::to_string(resource.status) +
                    " Other\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string response;
  std::string body = resource.body;
  std::string range = seen.header("Range");
  long start = 0;
  if (!range.empty() && !resource.ignoreRange && range.rfind("bytes=", 0) == 0) {
    // stol stops at the dash, so "bytes=4-" gives 4. With a 10-byte body and no skew, the answer
    // holds the last 6 bytes and says "bytes 4-9/10". A nonzero skew makes the server answer from
    // another offset than the one asked for.
    start = std::stol(range.substr(6));
    long served =
        std::min<long>(start + resource.rangeStartSkew, static_cast<long>(resource.body.size()));
    body = resource.body.substr(static_cast<std::size_t>(served));
    response = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(served) +
               "-" + std::to_string(resource.body.size() - 1) + "/" +
               std::to_string(resource.body.size()) + "\r\n";
  } else {
    response = "HTTP/1.1 200 OK\r\n";
  }
  response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  if (!resource.lastModified.empty())
    response += "Last-Modified: " + resource.lastModified + "\r\n";
  response += "\r\n";
  sendAll(fd, response);
  // Content-Length has already announced the whole body, so the client sees a broken transfer:
  // with 10 bytes and a cut after 4, it gets 4 and then the close. A cut at or past the end has no
  // effect.
  if (resource.cutAfter >= 0 && static_cast<std::size_t>(resource.cutAfter) < body.size()) {
    sendAll(fd, body.substr(0, static_cast<std::size_t>(resource.cutAfter)));
    if (resource.holdAfterCut) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Keeps the connection open after the cut until release(), destruction or 30 seconds. Other
      // clients wait meanwhile, as this is the only serving thread.
      released_.wait_for(lock, std::chrono::seconds(30), [this] { return releasedFlag_; });
    }
    return;
  }
  sendAll(fd, body);
}

}  // namespace testsupport
