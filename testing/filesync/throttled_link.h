// A slow uplink on loopback: a TCP relay in front of a local server that passes what the client
// sends at a set number of bytes a second and the answers at full speed, the way a phone's
// uplink carries a large upload. TLS passes through untouched, so a client keeps verifying the
// server's certificate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brannic::testing {

class ThrottledLink {
 public:
  // Listens on 127.0.0.1 and relays each connection to 127.0.0.1:`target_port`, the client's
  // bytes at `upload_bytes_per_second`. Null, with the reason in `error`, when it cannot listen.
  static std::unique_ptr<ThrottledLink> Start(int target_port, int64_t upload_bytes_per_second,
                                              std::string* error);
  // Cuts every connection and waits for the relay's threads.
  ~ThrottledLink();
  ThrottledLink(const ThrottledLink&) = delete;
  ThrottledLink& operator=(const ThrottledLink&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  // Bytes the client sent that went through to the server so far.
  int64_t uploaded() const { return uploaded_.load(); }
  // From now on, a connection stops taking the client's bytes once `bytes` of them went through,
  // until the link is cut: an uplink that stalls for good partway (negative: never).
  void StallUploadsAfter(int64_t bytes) { stall_after_ = bytes; }

 private:
  ThrottledLink(int listener, int port, int target_port, int64_t rate);
  void AcceptLoop();
  // Copies `from` to `to` until either side ends, at `rate` bytes a second (0: full speed).
  void Relay(int from, int to, int64_t rate);

  const int listener_;
  const int port_;
  const int target_port_;
  const int64_t rate_;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> uploaded_{0};
  std::atomic<int64_t> stall_after_{-1};
  std::condition_variable stopped_;  // with mutex_: signalled once stopping_ is set
  std::mutex mutex_;
  std::vector<int> sockets_;         // guarded by mutex_: every relayed connection's two ends
  std::vector<std::thread> relays_;  // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace brannic::testing
