// The fake cloud for the sync client's tests: fake_cloud/fake_cloud.py, a fake of the remote
// files API over HTTPS on 127.0.0.1, run as a child process with a certificate made for it.
// Start one per suite, Reset it per test; the destructor stops it (SIGTERM, then waits).
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

#include <json/value.h>

#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

class FakeCloud {
 public:
  // The bearer token the fake accepts until a Reset names another.
  static constexpr char kToken[] = "fake-token";
  // The root folder's id until a seed names another (fake_cloud.py keeps the same).
  static constexpr char kDefaultRootId[] = "0ADefaultRoot";

  // Makes a certificate with openssl, starts the server and waits for "READY <port>". Null, with
  // the reason in `error`, when it does not come up.
  static std::unique_ptr<FakeCloud> Start(std::string* error);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  // The certificate to trust.
  const std::string& ca_path() const { return ca_path_; }
  // A second host on 127.0.0.2 (0 when the machine has no such address) that a script's
  // redirect can lead to: it refuses every request with 401 and logs it with "host": "second".
  int second_port() const { return second_port_; }
  // "https://127.0.0.2:<second port>" followed by `path`.
  std::string SecondHostUrl(const std::string& path) const;

  // Empty state, no scripts, an empty log; `options` may set "token", "max_page" and
  // "reverse_batches" (batch parts answered last to first).
  void Reset(const Json::Value& options = Json::Value(Json::objectValue));
  // Adds "files" (with "content_base64", or "content_size" for bytes i % 251), "teamfenwels",
  // "settings", "about" members and "uploads" (id -> {"file_id", "received_base64", "total"}:
  // resumable uploads under way). As the service's, the root folder has an id of its own
  // ("0ADefaultRoot" until a seed names another in "about"/"rootFolderId") and "root" is only its
  // alias: parents, gets and creates may name it so, and a file seeded with the id "root" is
  // refused (the call throws). A test that wants its root folder among the files seeds it with its
  // own id and no parents, and names that id as "about"/"rootFolderId" in the same or an earlier
  // seed; otherwise files/root answers a root folder that is not among the files, and seeded
  // parents "root" are that folder.
  void Seed(const Json::Value& seed);
  // The next answers of `path` (any method unless `method` is given): each {"status",
  // "headers", "body" or "body_base64", "reason" and "message" for an API error, "cut" to send
  // only that many body bytes, "hold" to wait for Release (a batch part's holds the whole
  // batch), "trickle" to send the body at that many bytes a second, or, "released", a byte at
  // each Release, "apply" to carry the request out and deliver its own answer under the script's
  // "cut", "hold" and "trickle"}.
  void Script(const std::string& path, const Json::Value& answers, const std::string& method = "");
  // Hostile mode: answers to script once each on any path, as a server gone wrong would send
  // them: cut and truncated JSON, members of the wrong type, huge and deeply nested arrays,
  // headers promising more body than arrives, the right type over a wrong content type.
  static Json::Value HostileAnswers();
  // Lets `count` held answers go.
  void Release(int count = 1);
  // Every API request since the last Reset or clearing read: method, path, query, headers, body.
  Json::Value Log(bool clear = false);
  Json::Value State();
  // One call of the fake's /_test/ interface (fake_cloud/cloud_faults.h builds on it).
  Json::Value Control(const std::string& method, const std::string& path, const Json::Value& body);

 private:
  FakeCloud() = default;

  TempDir dir_;
  std::string ca_path_;
  pid_t pid_ = -1;
  int port_ = 0;
  int second_port_ = 0;
};

}  // namespace brannic::testing
