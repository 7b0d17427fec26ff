/*
 * Runs the fake server as a child process and drives it over HTTPS. Start makes a certificate,
 * forks the Python script and reads its ready line from a pipe to learn the ports; the destructor
 * ends the child. Reset, Seed, Script, Release, Log and State each become one Control request,
 * which throws when the transfer fails or the status is not 200. HostileAnswers only builds data,
 * in the form Script takes.
 */
#include "testing/filesync/fake_cloud.h"

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>
#include <json/reader.h>
#include <json/writer.h>

#ifndef FAKE_CLOUD_SCRIPT
#error "FAKE_CLOUD_SCRIPT names fake_cloud.py"
#endif

namespace brannic::testing {
namespace {

// Runs a program to its end with standard output discarded; its exit status.
int RunQuietly(const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 reaches the caller as a non-zero status.
    _exit(127);
  }
  int status = 0;
  // pid is tested first because waitpid(-1) would reap any child. A program killed by a signal
  // also yields -1, so 0 means that it exited with 0 itself.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Write callback for libcurl, which may call it several times for one response; returning anything
// but the full byte count would abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string Write(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

std::unique_ptr<FakeCloud> FakeCloud::Start(std::string* error) {
  std::unique_ptr<FakeCloud> cloud(new FakeCloud());
  cloud->ca_path_ = cloud->dir_.File("cert.pem");
  const std::string key = cloud->dir_.File("key.pem");
  if (RunQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                  "-out", cloud->ca_path_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                  "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:content.example.com"}) != 0) {
    *error = "openssl could not make a certificate";
    return nullptr;
  }
  int out[2];
  if (pipe(out) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A test that crashes must not leave the server behind holding the runner's output pipe.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. If it died before, the child
    // already has another parent, and this check ends it.
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", FAKE_CLOUD_SCRIPT, "--cert", cloud->ca_path_.c_str(), "--key",
           key.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // If the parent kept its own write end open, a child that died early would not show as end of
  // file on the pipe.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    *error = "fork failed";
    return nullptr;
  }
  // Set before the handshake, so that returning null below destroys cloud and its destructor stops
  // and reaps the child.
  cloud->pid_ = pid;
  std::string line;
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    // The 30 seconds apply to each byte, not to the whole line; a silent server ends the loop with
    // whatever was read so far.
    if (poll(&ready, 1, 30000) <= 0) break;
    char c;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  close(out[0]);
  if (line.rfind("READY ", 0) != 0) {
    *error = "the fake cloud did not start: '" + line + "'";
    return nullptr;
  }
  cloud->port_ = std::atoi(line.c_str() + 6);
  // For "READY 8443 9443" the first number starts at index 6, the space is found at 10 and the
  // second number is read from 11. With one number, second_port_ stays 0.
  const size_t second = line.find(' ', 6);
  if (second != std::string::npos) cloud->second_port_ = std::atoi(line.c_str() + second + 1);
  return cloud;
}

FakeCloud::~FakeCloud() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

Json::Value FakeCloud::HostileAnswers() {
  Json::Value answers(Json::arrayValue);
  // A negative cut leaves the member out, so the body is sent whole.
  auto add = [&](const std::string& body, int cut = -1, const char* type = "application/json") {
    Json::Value answer;
    answer["body"] = body;
    answer["headers"]["Content-Type"] = type;
    if (cut >= 0) answer["cut"] = cut;
    answers.append(answer);
  };
  const std::string whole =
      "{\"id\": \"a\", \"title\": \"T\", \"items\": [{\"id\": \"b\"}], \"nextPageToken\": \"n\"}";
  add("");
  add("{\"id\": \"a\", \"items\": [{\"id\": \"b\", \"title\": \"T");  // truncated
  // The first 20 bytes are {"id": "a", "title": and end just before the value, although the full
  // body is valid JSON.
  add(whole, 20);                                                     // cut by the connection
  add("[]");
  add("null");
  add("-7");
  add("\"text\"");
  // Every member the answers carry, with the wrong type.
  add("{\"id\": 5, \"title\": [1], \"mimeType\": {}, \"parents\": \"p\", \"labels\": 3, "
      "\"items\": {\"a\": 1}, \"ids\": \"x\", \"nextPageToken\": 7, \"largestChangeId\": [], "
      "\"newStartPageToken\": {}, \"kind\": false, \"name\": 1.5, \"createdDate\": 9, "
      "\"capabilities\": \"all\", \"restrictions\": [], \"modifiedDate\": {}, \"fileSize\": "
      "\"huge\", \"quotaBytesUsed\": \"1e400\", \"version\": -1e308, \"teamFenwelId\": 4}");
  // Arrays whose elements are of every wrong type, and changes that say too little.
  add("{\"items\": [5, null, \"x\", [], {\"id\": {}, \"file\": 3, \"deleted\": \"yes\", "
      "\"teamFenwel\": 1, \"fileId\": [], \"id\": 99999999999999999999999}, {\"deleted\": true}, "
      "{\"file\": {\"id\": 1, \"parents\": [3, {\"id\": []}]}}], \"nextPageToken\": \"\"}");
  // Huge arrays: a hundred thousand elements, and sizes that claim more than they hold.
  std::string huge = "{\"items\": [";
  // Each loop leaves a trailing comma, so the closing element brings each array to 100001. The
  // sizes are 2^32, one more than 32 unsigned bits hold, and 2^64 - 1, beyond a signed 64-bit
  // integer.
  for (int i = 0; i < 100000; ++i) huge += "{},";
  huge += "{}], \"ids\": [";
  for (int i = 0; i < 100000; ++i) huge += "1,";
  huge += "1], \"totalSize\": 4294967296, \"fileSize\": \"18446744073709551615\"}";
  add(huge);
  add(std::string(100000, '[') + std::string(100000, ']'));  // nesting beyond any stack
  add("<html><body>Service Unavailable</body></html>", -1, "text/html");
  // A complete object comes first, so a parser that stops at its closing brace would accept this
  // body.
  add("{\"id\": \"a\"}   trailing garbage \x01\x02");
  return answers;
}

std::string FakeCloud::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string FakeCloud::SecondHostUrl(const std::string& path) const {
  return "https://127.0.0.2:" + std::to_string(second_port_) + path;
}

Json::Value FakeCloud::Control(const std::string& method, const std::string& path,
                               const Json::Value& body) {
  CURL* curl = curl_easy_init();
  const std::string url = Url(path);
  const std::string text = Write(body);
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_path_.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (method == "POST") {
    // libcurl keeps this pointer rather than a copy, so text must live until curl_easy_perform
    // returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
  }
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // status stays 0 when no response came. When a response has another status, the curl text
  // reports no error, so the message also carries the server's answer.
  if (code != CURLE_OK || status != 200) {
    throw std::runtime_error("fake cloud control " + path + " failed: " + curl_easy_strerror(code) +
                             " " + answer);
  }
  Json::Value parsed;
  std::istringstream stream(answer);
  std::string errors;
  Json::parseFromStream(Json::CharReaderBuilder(), stream, &parsed, &errors);
  return parsed;
}

void FakeCloud::Reset(const Json::Value& options) { Control("POST", "/_test/reset", options); }

void FakeCloud::Seed(const Json::Value& seed) { Control("POST", "/_test/seed", seed); }

void FakeCloud::Script(const std::string& path, const Json::Value& answers,
                       const std::string& method) {
  Json::Value body;
  body["path"] = path;
  body["answers"] = answers;
  if (!method.empty()) body["method"] = method;
  Control("POST", "/_test/script", body);
}

void FakeCloud::Release(int count) {
  Json::Value body;
  body["count"] = count;
  Control("POST", "/_test/release", body);
}

Json::Value FakeCloud::Log(bool clear) {
  // The null body is not sent, since Control attaches one only to a POST.
  return Control("GET", clear ? "/_test/log?clear=1" : "/_test/log", Json::Value());
}

Json::Value FakeCloud::State() { return Control("GET", "/_test/state", Json::Value()); }

}  // namespace brannic::testing
