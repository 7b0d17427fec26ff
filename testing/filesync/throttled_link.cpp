/*
 * Relays TCP connections between a client and a local server, slowing one direction only. Start()
 * opens the listening socket and the constructor starts the accepting thread, which dials the
 * target for each client and starts two relay threads, one per direction. The relays share the
 * byte count, the stall limit and the stop flag. The destructor stops accepting first, then cuts
 * the sockets, wakes stalled relays, joins them and closes the descriptors last.
 */
#include "testing/filesync/throttled_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brannic::testing {
namespace {

// Small pieces and a small receive window keep the pace even: no large burst waits in the
// relay's socket buffer ahead of the pace.
constexpr size_t kPieceBytes = 4096;
constexpr int kReceiveBufferBytes = 16384;

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // A send may take only part of the data, so the loop advances by what went. MSG_NOSIGNAL turns
    // a closed peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t wrote = send(fd, data, size, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

std::unique_ptr<ThrottledLink> ThrottledLink::Start(int target_port,
                                                    int64_t upload_bytes_per_second,
                                                    std::string* error) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // Set before listen() so that accepted sockets inherit the small window.
  int window = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = std::string("listen: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<ThrottledLink>(
      new ThrottledLink(fd, ntohs(address.sin_port), target_port, upload_bytes_per_second));
}

ThrottledLink::ThrottledLink(int listener, int port, int target_port, int64_t rate)
    : listener_(listener), port_(port), target_port_(target_port), rate_(rate) {
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ThrottledLink::~ThrottledLink() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  // No connection can be added once the acceptor has ended, so the list cut below is complete.
  acceptor_.join();
  close(listener_);
  std::vector<std::thread> relays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
    // Joined outside the lock: a stalled relay must retake mutex_ to wake up and leave.
    relays.swap(relays_);
  }
  stopped_.notify_all();
  for (std::thread& relay : relays) relay.join();
  // Closed only after the joins, so no relay can use a number the system has handed out again.
  for (int fd : sockets_) close(fd);
}

std::string ThrottledLink::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void ThrottledLink::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return;
    }
    const int server = ConnectTo(target_port_);
    if (server < 0) {
      close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    relays_.emplace_back([this, client, server] { Relay(client, server, rate_); });
    relays_.emplace_back([this, client, server] { Relay(server, client, 0); });
  }
}

void ThrottledLink::Relay(int from, int to, int64_t rate) {
  const auto start = std::chrono::steady_clock::now();
  int64_t passed = 0;
  char piece[kPieceBytes];
  for (;;) {
    const ssize_t got = recv(from, piece, sizeof piece, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Checked per piece, so the stall can fall late by less than one piece: with a limit of 150000
    // and full pieces, 36 of them make 147456, the 37th brings 151552, and the next is held back
    // and dropped.
    if (rate > 0 && stall_after_ >= 0 && passed >= stall_after_) {
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait(lock, [this] { return stopping_.load(); });
      break;
    }
    // At 200000 bytes a second the second full piece is due 20480 microseconds after the start.
    if (rate > 0) {
      // The link's pace: this piece leaves once the bytes before it have had their time.
      std::this_thread::sleep_until(start + std::chrono::microseconds(passed * 1000000 / rate));
      uploaded_ += got;
    }
    passed += got;
    if (!WriteAll(to, piece, static_cast<size_t>(got))) break;
  }
  // Passes the end of the stream on while the opposite direction can keep running.
  shutdown(to, SHUT_WR);
}

}  // namespace brannic::testing
