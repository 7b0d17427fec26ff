#include "client/common/held_ranges.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brannic {
namespace {

constexpr char kRecordHeader[] = "held";
// Version 1 was saved when the last writer closed; version 2 is kept true while the entry is
// written: a range is dropped from it on disk before a byte of it changes.
constexpr int kLatestVersion = 2;
constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();
// The room a writer takes for its entry's record before it writes: a record of about a hundred
// ranges, so a disk its bytes fill still takes the record that keeps them.
constexpr off_t kRecordRoom = 4096;

std::string RecordPath(const std::string& entry_path) { return entry_path + kHeldRecordSuffix; }
// The record's next version while it is saved.
std::string NextRecordPath(const std::string& entry_path) {
  return RecordPath(entry_path) + ".next";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += static_cast<size_t>(put);
  }
  return true;
}

bool ReadAll(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return got == 0;
}

// An entry written before records were kept: nothing in its file tells which bytes a write put
// there (a hole shows only whole blocks no write touched), so it holds nothing and is fetched
// again, unless it is the only copy of its content, which is kept whole as the previous format
// served it.
HeldRanges HeldWithoutRecord(const std::string& entry_path, bool only_copy) {
  HeldRanges held;
  struct stat info {};
  if (only_copy && stat(entry_path.c_str(), &info) == 0) {
    held.Hold(0, static_cast<int64_t>(info.st_size));
  }
  return held;
}

}  // namespace

const char kHeldRecordSuffix[] = ".held";

void HeldRanges::Hold(int64_t from, int64_t to) {
  if (from >= to) return;
  // Joined with every range it overlaps or touches.
  auto next = ranges_.upper_bound(from);
  if (next != ranges_.begin() && std::prev(next)->second >= from) --next;
  while (next != ranges_.end() && next->first <= to) {
    from = std::min(from, next->first);
    to = std::max(to, next->second);
    next = ranges_.erase(next);
  }
  ranges_[from] = to;
}

void HeldRanges::Hold(const HeldRanges& other) {
  for (const auto& [from, to] : other.ranges_) Hold(from, to);
}

void HeldRanges::Drop(int64_t from, int64_t to) {
  if (from >= to) return;
  auto next = ranges_.upper_bound(from);
  if (next != ranges_.begin() && std::prev(next)->second > from) --next;
  while (next != ranges_.end() && next->first < to) {
    const int64_t start = next->first;
    const int64_t end = next->second;
    next = ranges_.erase(next);
    if (start < from) ranges_[start] = from;
    if (end > to) ranges_[to] = end;
  }
}

void HeldRanges::Resize(int64_t old_length, int64_t length) {
  Drop(std::max<int64_t>(length, 0), kNoEnd);
  if (length > old_length) Hold(std::max<int64_t>(old_length, 0), length);
}

int64_t HeldRanges::LengthAt(int64_t offset) const {
  auto found = ranges_.upper_bound(offset);
  if (found == ranges_.begin()) return 0;
  --found;
  return found->second > offset ? found->second - offset : 0;
}

std::string HeldRanges::Serialize(int64_t entry_size) const {
  std::string text = std::string(kRecordHeader) + " " + std::to_string(kLatestVersion) + " " +
                     std::to_string(entry_size) + "\n";
  for (const auto& [start, end] : ranges_) {
    text += std::to_string(start) + " " + std::to_string(end) + "\n";
  }
  return text;
}

bool HeldRanges::Parse(const std::string& text, HeldRanges* ranges, int64_t* entry_size,
                       int* version) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  long long size = -1;
  int header = 0;
  const std::string format = std::string(kRecordHeader) + " %d %lld%n";
  if (!std::getline(lines, line) ||
      std::sscanf(line.c_str(), format.c_str(), &number, &size, &header) != 2 ||
      static_cast<size_t>(header) != line.size() || size < 0 || number < 1 ||
      number > kLatestVersion) {
    return false;
  }
  HeldRanges parsed;
  int64_t last_end = -1;
  while (std::getline(lines, line)) {
    long long start = -1;
    long long end = -1;
    int read = 0;
    if (std::sscanf(line.c_str(), "%lld %lld%n", &start, &end, &read) != 2 ||
        static_cast<size_t>(read) != line.size() || start < 0 || end <= start ||
        start <= last_end) {
      return false;
    }
    parsed.ranges_[start] = end;
    last_end = end;
  }
  *ranges = std::move(parsed);
  *entry_size = size;
  if (version != nullptr) *version = number;
  return true;
}

HeldRanges LoadHeldRanges(const std::string& entry_path, bool only_copy, bool* kept) {
  if (kept != nullptr) *kept = false;
  std::string text;
  if (!ReadAll(RecordPath(entry_path), &text)) {
    struct stat info {};
    // A record that is there but cannot be read holds nothing.
    if (stat(RecordPath(entry_path).c_str(), &info) == 0) return HeldRanges();
    return HeldWithoutRecord(entry_path, only_copy);
  }
  // Only the room a writer of this format took for a record it has not saved yet: what it wrote
  // is not recorded, so nothing is held, only copy or not (another process may be writing it).
  if (text.empty()) return HeldRanges();
  HeldRanges held;
  int64_t recorded_size = -1;
  int version = 0;
  if (!HeldRanges::Parse(text, &held, &recorded_size, &version)) return HeldRanges();
  struct stat info {};
  if (stat(entry_path.c_str(), &info) != 0) return HeldRanges();
  const int64_t length = static_cast<int64_t>(info.st_size);
  if (version >= 2) {
    // Kept true through every write and cut: what it names is held. A cut drops what it names
    // past the new end before the file is cut, and a write's bytes are on disk before a record
    // names them, so a file shorter than that was made again outside the cache: a record was kept
    // for it, so no byte it does not name is taken for written, only copy or not.
    HeldRanges within = held;
    within.Drop(length, kNoEnd);
    if (!(within == held)) return HeldRanges();
    if (kept != nullptr) *kept = true;
    return held;
  }
  // An entry file changed since its record was saved (made again, or written by a cache that was
  // stopped before its record) holds nothing: its record no longer says which bytes are written.
  if (length != recorded_size) return HeldRanges();
  return held;
}

bool SaveHeldRanges(const std::string& entry_path, const HeldRanges& ranges, bool sync) {
  // Written beside the record, in the room ReserveHeldRecord took, and put in its place whole: a
  // save a crash cuts leaves the record it was to replace, never a mix of the two.
  const std::string next = NextRecordPath(entry_path);
  const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat entry {};
  struct stat left {};
  std::string text;
  // An entry not made yet is empty.
  const bool found = stat(entry_path.c_str(), &entry) == 0;
  bool saved = found || errno == ENOENT;
  if (saved) text = ranges.Serialize(found ? static_cast<int64_t>(entry.st_size) : 0);
  saved = saved && WriteAll(fd, text) && fstat(fd, &left) == 0;
  // What a cut save left past this one's end goes; a cut to the same length would free the room.
  if (saved && left.st_size > static_cast<off_t>(text.size())) {
    saved = ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  }
  saved = saved && (!sync || fdatasync(fd) == 0);
  saved = close(fd) == 0 && saved;
  if (!saved || rename(next.c_str(), RecordPath(entry_path).c_str()) != 0) return false;
  if (!sync) return true;
  // The record's new name is on disk once its folder is.
  const int folder = open(FolderOf(entry_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  saved = fsync(folder) == 0;
  close(folder);
  return saved;
}

bool ReserveHeldRecord(const std::string& entry_path, int64_t bytes) {
  // Taken by the file the next save writes; a save uses it up.
  const int fd = open(NextRecordPath(entry_path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int error = 0;
  const off_t room = std::max<off_t>(kRecordRoom, static_cast<off_t>(bytes));
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, room) != 0) error = errno;
  close(fd);
  if (error == ENOSPC || error == EDQUOT) {
    errno = error;
    return false;
  }
  // A file system that takes no reservation saves the record as the disk lets it.
  return true;
}

void RemoveHeldRanges(const std::string& entry_path) {
  unlink(RecordPath(entry_path).c_str());
  unlink(NextRecordPath(entry_path).c_str());
}

}  // namespace brannic
