/*
 * Keeps each entry in a file named by the hash of its key, with the store time held as the file's
 * modification time: store sets it from clock_ and fetch reads it back with stat. Both do their
 * work on the calling thread and return a future that is already completed, so a callback set on
 * it runs at once. Errors from the writer, the reader or the file calls arrive through that
 * future, not as exceptions from the call.
 */
#include "packvault/PersistentKeyValueStore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <jotlog/Logging.h>

#include "wemble/hash/SpookyHashV2.h"

namespace velkor::mobile::omnil::packvault {

namespace {

const char* messageOf(int code) {
  switch (code) {
    case FutureError::kNoState:
      return "Shared state is invalid";
    case FutureError::kCallbackSet:
      return "Value may not be fetched if a callback is set";
    case FutureError::kCallbackSetTwice:
      return "Callback may not be set again";
    default:
      return "Unknown error";
  }
}

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

FutureError::FutureError(int code) : std::logic_error(messageOf(code)), code_(code) {}
FutureError::~FutureError() = default;

namespace detail {

void runCallback(const std::function<void()>& callback) noexcept {
  try {
    callback();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Exception while running callback: " << e.what();
  }
}

}  // namespace detail

int32_t PersistentKeyValueStore::systemSeconds() {
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
}

PersistentKeyValueStore::PersistentKeyValueStore(std::string directory, Clock clock)
    : directory_(std::move(directory)), clock_(std::move(clock)) {}

PersistentKeyValueStore::~PersistentKeyValueStore() = default;

std::string PersistentKeyValueStore::pathOf(const std::string& key) const {
  uint64_t high = 0;
  uint64_t low = 0;
  // SpookyHash takes high and low as seeds before it overwrites them. They must keep the same
  // start values, or existing entries would no longer be found.
  wemble::hash::SpookyHashV2::Hash128(key.data(), key.size(), &high, &low);
  char name[40];
  // Zero padding gives each name 2 x 16 = 32 digits, which with the terminator fits in the 40
  // bytes.
  std::snprintf(name, sizeof(name), "%016" PRIx64 "%016" PRIx64, high, low);
  return directory_ + "/" + name;
}

Future<void> PersistentKeyValueStore::store(const std::string& key, Writer writer,
                                            FileUtils::BinaryData /*extra*/) {
  Promise<void> promise;
  Future<void> future = promise.getFuture();
  std::string path = pathOf(key);
  // Each store writes a file of its own beside the entry (named by process and store) and
  // renames it over the entry, so concurrent stores of one key never share a file: the last
  // rename wins with a whole value.
  static std::atomic<uint64_t> stores{0};
  // Staying in the entry's directory keeps the rename within one file system, which rename
  // requires. The third store of process 812 ends in ".new.812.3".
  std::string staging =
      path + ".new." + std::to_string(::getpid()) + "." + std::to_string(++stores);
  int fd = -1;
  try {
    // The returned byte count is not used; a writer that creates no file makes the open below
    // fail.
    writer(staging);
    fd = ::open(staging.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno("open " + staging);
    // Synced before the rename, so the entry's name does not come to point at data that never
    // reached the disk.
    if (::fsync(fd) != 0) throwErrno("sync " + staging);
    struct timespec times[2] = {};
    // Index 0 is the access time and index 1 the modification time, the one fetch reports.
    times[0].tv_sec = times[1].tv_sec = clock_();
    if (::futimens(fd, times) != 0) throwErrno("stamp " + staging);
    int closed = ::close(fd);
    // Cleared before the result is checked, so the handler below never closes the same descriptor
    // twice.
    fd = -1;
    if (closed != 0) throwErrno("close " + staging);
    if (std::rename(staging.c_str(), path.c_str()) != 0) throwErrno("rename " + staging);
    promise.setValue();
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::remove(staging.c_str());
    promise.setException(std::current_exception());
  }
  return future;
}

Future<std::unique_ptr<PersistentKeyValueStore::FetchResult>> PersistentKeyValueStore::fetch(
    const std::string& key, Reader reader, wemble::Optional<std::string> /*version*/) {
  Promise<std::unique_ptr<FetchResult>> promise;
  auto future = promise.getFuture();
  std::string path = pathOf(key);
  try {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      // ENOENT just means there is no entry and gives a null result; other stat errors fail the
      // future.
      if (errno != ENOENT) throwErrno("stat " + path);
      promise.setValue(nullptr);
      return future;
    }
    // The reader passes the data on by itself; here it only matters whether it throws.
    reader(path);
    auto result = std::make_unique<FetchResult>();
    result->storedAtSeconds = static_cast<int32_t>(info.st_mtim.tv_sec);
    promise.setValue(std::move(result));
  } catch (...) {
    promise.setException(std::current_exception());
  }
  return future;
}

}  // namespace velkor::mobile::omnil::packvault
