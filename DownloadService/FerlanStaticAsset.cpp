#include "DownloadService/FerlanStaticAsset.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "DownloadService/DownloadServiceException.h"
#include "DownloadService/FetchSoftError.h"
#include "wemble/hash/SpookyHashV2.h"
#include "wemble/json.h"

namespace velkor::downloadservice {
namespace {

constexpr const char* kHashPrefix = "drum7";
std::atomic<uint64_t> temporaryAssetCounter{0};

std::string assetPath(const std::string& directory, const std::string& key, bool resumable) {
  return directory + "/ferlan-static-asset-" +
         FerlanStaticAsset::staticAssetFileName(key, resumable);
}

// An index member read as an integer; 0 when it is absent or cannot be read as one.
int64_t memberAsInt(const wemble::dynamic& entry, const char* name) {
  const wemble::dynamic* member = entry.isObject() ? entry.get_ptr(name) : nullptr;
  if (member == nullptr) return 0;
  try {
    return member->asInt();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string memberAsText(const wemble::dynamic& entry, const char* name) {
  const wemble::dynamic* member = entry.isObject() ? entry.get_ptr(name) : nullptr;
  if (member == nullptr) return "";
  try {
    return member->asString();
  } catch (const std::exception&) {
    return "";
  }
}

bool entryHasUrl(const wemble::dynamic& entry, const std::string& url) {
  if (!entry.isObject()) return false;
  const wemble::dynamic* member = entry.get_ptr("url");
  return member != nullptr && member->isString() && member->getString() == url;
}

// The index's asset array; an empty array when "sa" is missing, empty or not an array.
wemble::dynamic assetArray(const wemble::dynamic& database) {
  const wemble::dynamic* sa = database.isObject() ? database.get_ptr("sa") : nullptr;
  if (sa == nullptr || !sa->isArray()) return wemble::dynamic::array();
  return *sa;
}

bool parseContentLength(const std::string& text, int64_t* out) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(begin, &end, 10);
  if (errno != 0 || end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  *out = value;
  return true;
}

}  // namespace

FerlanStaticAsset::FerlanStaticAsset(std::string url, int64_t contentLength,
                                     std::string lastModified,
                                     const std::shared_ptr<FerlanStaticAssetManager>& manager,
                                     const std::string& assetDirectory)
    : url_(std::move(url)),
      contentLength_(contentLength),
      lastModified_(std::move(lastModified)),
      path_(assetPath(assetDirectory, url_ + lastModified_ + std::to_string(contentLength_), true)),
      manager_(manager),
      resumable_(true),
      mutex_(std::make_shared<std::mutex>()) {}

FerlanStaticAsset::FerlanStaticAsset(std::string url, int64_t contentLength,
                                     const std::string& assetDirectory)
    : url_(std::move(url)),
      contentLength_(contentLength),
      path_(assetPath(assetDirectory, url_ + std::to_string(++temporaryAssetCounter), false)),
      resumable_(false),
      mutex_(std::make_shared<std::mutex>()) {
  ::unlink(path_.c_str());
}

std::string FerlanStaticAsset::staticAssetFileName(const std::string& key, bool resumable) {
  const std::string hashed = kHashPrefix + key;
  // Names of stored resumable files cover the prefix and the key less its last five bytes.
  const std::size_t length = resumable ? key.size() : hashed.size();
  uint64_t first = 0;
  uint64_t second = 0;
  wemble::hash::SpookyHashV2::Hash128(hashed.data(), length, &first, &second);
  return std::to_string(first) + std::to_string(second);
}

bool FerlanStaticAsset::appendBuffer(std::unique_ptr<const ferlan::FerlanBuffer> buffer) {
  std::lock_guard<std::mutex> lock(*mutex_);
  std::ofstream file(path_, std::ios::out | std::ios::app | std::ios::binary);
  if (!file.is_open()) {
    int error = errno;
    FETCH_SOFT_ERROR("FerlanDownloadService: open to write asset failed path %s errno=%d %s",
                     path_.c_str(), error, std::strerror(error));
    return false;
  }
  file.write(buffer->data(), static_cast<std::streamsize>(buffer->length()));
  file.close();
  return !file.fail();
}

int64_t FerlanStaticAsset::partialFileLengthLocked() const {
  std::ifstream file(path_, std::ios::in | std::ios::binary | std::ios::ate);
  if (!file.is_open()) {
    int error = errno;
    FETCH_SOFT_ERROR("FerlanDownloadService: checking asset size failed %s errno=%d %s",
                     path_.c_str(), error, std::strerror(error));
    return -1;
  }
  return static_cast<int64_t>(file.tellg());
}

int64_t FerlanStaticAsset::partialFileLength() const {
  std::lock_guard<std::mutex> lock(*mutex_);
  return partialFileLengthLocked();
}

bool FerlanStaticAsset::hasExpectedLength() const { return partialFileLength() == contentLength_; }

bool FerlanStaticAsset::matchesLastModified(const ferlan::FerlanResponse& response) const {
  auto value = ferlan::detail::findFirstHeaderByNameHelper(response.headers, "Last-Modified");
  return value.hasValue() && value.value() == lastModified_;
}

void FerlanStaticAsset::cleanup() {
  std::lock_guard<std::mutex> lock(*mutex_);
  if (::unlink(path_.c_str()) != 0) {
    int error = errno;
    FETCH_SOFT_ERROR("FerlanDownloadService: removing asset file failed %s errno=%d %s",
                     path_.c_str(), error, std::strerror(error));
  }
  if (auto manager = manager_.lock()) manager->removeAssetFromDatabase(this);
}

void FerlanStaticAsset::removeFromInflight() {
  if (auto manager = manager_.lock()) manager->removeInflightAsset(*this);
}

FerlanStaticAssetManager::FerlanStaticAssetManager(std::string assetDirectory)
    : assetDirectory_(std::move(assetDirectory)),
      databasePath_(assetDirectory_ + "/" + kDatabaseName),
      mutex_(std::make_shared<std::mutex>()) {
  struct stat status {};
  if (::stat(assetDirectory_.c_str(), &status) != 0) {
    std::string message = "cannot access: " + assetDirectory_;
    FETCH_SOFT_ERROR("FerlanDownloadService: %s", message.c_str());
    throw DownloadServiceException(message, 100);
  }
  if (!S_ISDIR(status.st_mode)) {
    std::string message = "not a directory: " + assetDirectory_;
    FETCH_SOFT_ERROR("FerlanDownloadService: %s", message.c_str());
    throw DownloadServiceException(message, 200);
  }
}

bool FerlanStaticAssetManager::isNullOrEmpty(const wemble::dynamic& value) {
  if (value.isNull()) return true;
  if (value.isArray() || value.isObject() || value.isString()) return value.empty();
  return false;
}

wemble::dynamic FerlanStaticAssetManager::readDatabase(std::string path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return wemble::dynamic::object();
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return wemble::dynamic::object();
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (text.empty()) return wemble::dynamic::object();
  wemble::dynamic value;
  bool usable = false;
  try {
    value = wemble::parseJson(text);
    // Only an object can hold the asset array; anything else is unusable as an index.
    usable = !isNullOrEmpty(value) && value.isObject();
  } catch (const std::exception&) {
    usable = false;
  }
  if (!usable) {
    int error = errno;
    FETCH_SOFT_ERROR("FerlanDownloadService: couldn't read database %s errno=%d %s %s, removing",
                     path.c_str(), error, std::strerror(error), text.c_str());
    cleanup();
    return wemble::dynamic::object();
  }
  return value;
}

bool FerlanStaticAssetManager::writeDatabase(std::string path, const wemble::dynamic& value) {
  const std::string text = wemble::toJson(value);
  bool failed = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    failed = true;
  } else {
    std::size_t written = 0;
    while (written < text.size()) {
      ssize_t put = ::write(fd, text.data() + written, text.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      written += static_cast<std::size_t>(put);
    }
    if (written < text.size()) failed = true;
    if (::close(fd) != 0) failed = true;
  }
  if (failed) {
    int error = errno;
    FETCH_SOFT_ERROR("FerlanDownloadService: couldn't write to database %s errno=%d %s, removing",
                     path.c_str(), error, std::strerror(error));
    cleanup();
    return false;
  }
  return true;
}

void FerlanStaticAssetManager::cleanup() {
  if (::unlink(databasePath_.c_str()) != 0) {
    int error = errno;
    FETCH_SOFT_ERROR("FerlanDownloadService: couldn't remove database %s errno=%d %s",
                     databasePath_.c_str(), error, std::strerror(error));
  }
}

bool FerlanStaticAssetManager::inflightLocked(const std::string& url,
                                              int64_t* contentLength) const {
  for (const auto& asset : inflight_) {
    if (asset.url() == url) {
      if (contentLength) *contentLength = asset.contentLength();
      return true;
    }
  }
  return false;
}

std::shared_ptr<FerlanStaticAsset> FerlanStaticAssetManager::previousNonInflightPartialAsset(
    const ferlan::FerlanRequest& request) {
  std::lock_guard<std::mutex> lock(*mutex_);
  if (inflightLocked(request.url, nullptr)) return nullptr;
  wemble::dynamic sa = assetArray(readDatabase(databasePath_));
  for (const auto& entry : sa) {
    if (!entryHasUrl(entry, request.url)) continue;
    int64_t contentLength = memberAsInt(entry, "cl");
    if (contentLength == 0) FETCH_SOFT_ERROR("FerlanDownloadService: missing Content-Length");
    std::string lastModified = memberAsText(entry, "lm");
    if (lastModified.empty()) FETCH_SOFT_ERROR("FerlanDownloadService: missing Last-Modified");
    auto asset = std::make_shared<FerlanStaticAsset>(request.url, contentLength, lastModified,
                                                     shared_from_this(), assetDirectory_);
    inflight_.push_back(*asset);
    return asset;
  }
  return nullptr;
}

std::shared_ptr<FerlanStaticAsset> FerlanStaticAssetManager::assetForResponse(
    const ferlan::FerlanRequest& request, const ferlan::FerlanResponse& response) {
  std::lock_guard<std::mutex> lock(*mutex_);
  int64_t contentLength = 0;
  if (inflightLocked(request.url, &contentLength)) {
    return std::make_shared<FerlanStaticAsset>(request.url, contentLength, assetDirectory_);
  }
  contentLength = 0;
  auto lengthHeader =
      ferlan::detail::findFirstHeaderByNameHelper(response.headers, "Content-Length");
  if (lengthHeader.hasValue() && !parseContentLength(lengthHeader.value(), &contentLength)) {
    contentLength = 0;
  }
  auto lastModified =
      ferlan::detail::findFirstHeaderByNameHelper(response.headers, "Last-Modified");
  if (!lastModified.hasValue()) {
    return std::make_shared<FerlanStaticAsset>(request.url, contentLength, assetDirectory_);
  }
  wemble::dynamic database = readDatabase(databasePath_);
  wemble::dynamic sa = assetArray(database);
  sa.push_back(wemble::dynamic::object("url", request.url)("cl", contentLength)(
      "lm", lastModified.value())("cnt", 0));
  database.insert("sa", std::move(sa));
  if (!writeDatabase(databasePath_, database)) {
    return std::make_shared<FerlanStaticAsset>(request.url, contentLength, assetDirectory_);
  }
  auto asset = std::make_shared<FerlanStaticAsset>(request.url, contentLength, lastModified.value(),
                                                   shared_from_this(), assetDirectory_);
  // A full answer starts the file from its first byte: whatever an earlier, forgotten download
  // left under this name must not end up in front of it.
  ::unlink(asset->path().c_str());
  inflight_.push_back(*asset);
  return asset;
}

bool FerlanStaticAssetManager::removeAssetFromDatabase(const FerlanStaticAsset* asset) {
  std::lock_guard<std::mutex> lock(*mutex_);
  wemble::dynamic database = readDatabase(databasePath_);
  wemble::dynamic sa = assetArray(database);
  if (sa.empty()) return false;
  wemble::dynamic kept = wemble::dynamic::array();
  bool removed = false;
  for (const auto& entry : sa) {
    if (entryHasUrl(entry, asset->url())) {
      removed = true;
    } else {
      kept.push_back(entry);
    }
  }
  database.insert("sa", std::move(kept));
  writeDatabase(databasePath_, database);
  return removed;
}

bool FerlanStaticAssetManager::incrementAssetResumeCntInDatabase(const FerlanStaticAsset* asset) {
  std::lock_guard<std::mutex> lock(*mutex_);
  wemble::dynamic database = readDatabase(databasePath_);
  wemble::dynamic sa = assetArray(database);
  if (sa.empty()) return false;
  bool found = false;
  for (auto& entry : sa) {
    if (entryHasUrl(entry, asset->url())) {
      entry.insert("cnt", memberAsInt(entry, "cnt") + 1);
      found = true;
      break;
    }
  }
  database.insert("sa", std::move(sa));
  writeDatabase(databasePath_, database);
  return found;
}

wemble::dynamic FerlanStaticAssetManager::getAssetNodeInDatabase(const FerlanStaticAsset* asset) {
  std::lock_guard<std::mutex> lock(*mutex_);
  wemble::dynamic sa = assetArray(readDatabase(databasePath_));
  for (const auto& entry : sa) {
    if (entryHasUrl(entry, asset->url())) return entry;
  }
  return wemble::dynamic::object();
}

int64_t FerlanStaticAssetManager::getAssetResumeCntInDatabase(const FerlanStaticAsset* asset) {
  if (asset == nullptr || !asset->isResumable()) return 0;
  wemble::dynamic node = getAssetNodeInDatabase(asset);
  if (isNullOrEmpty(node)) FETCH_SOFT_ERROR("FerlanDownloadService: empty node");
  return memberAsInt(node, "cnt");
}

void FerlanStaticAssetManager::removeInflightAsset(const FerlanStaticAsset& asset) {
  std::lock_guard<std::mutex> lock(*mutex_);
  std::vector<FerlanStaticAsset> kept;
  for (auto& record : inflight_) {
    if (record.url() != asset.url()) kept.push_back(record);
  }
  inflight_.swap(kept);
}

}  // namespace velkor::downloadservice
