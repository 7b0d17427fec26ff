// A small HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client and the downloads over it: one
// resource per path, byte ranges ("Range: bytes=N-"), and switches that cut a body short, hold it
// open, lie about a range or answer with another status. It records each request's path and
// headers. One connection is answered at a time, each closed after its answer.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Resource {
  std::string body;
  std::string lastModified = {};  // empty: no Last-Modified header
  int status = 200;               // another value answers with it and an empty body
  bool ignoreRange = false;       // answer a range request with the whole body
  long cutAfter = -1;             // close the connection after this many body bytes
  bool holdAfterCut = false;      // instead of closing, keep the connection open until released
  long rangeStartSkew = 0;        // added to the start of a served range (a misbehaving server)
};

struct SeenRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // of Content-Length bytes
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();

  std::string url(const std::string& path) const;
  void set(const std::string& path, Resource resource);
  std::vector<SeenRequest> requests() const;
  // Lets held connections go.
  void release();
  // Waits until `count` connections in all have been answered and closed; false after 30 s.
  bool waitClosed(std::size_t count);

 private:
  void serve();
  void answer(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  bool releasedFlag_ = false;
  std::condition_variable closedChanged_;
  std::size_t closed_ = 0;
  std::map<std::string, Resource> resources_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

}  // namespace testsupport
