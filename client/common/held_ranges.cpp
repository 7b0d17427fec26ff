#include "client/common/held_ranges.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brannic {
namespace {

constexpr char kRecordHeader[] = "held";
// Version 1 was saved when the last writer closed; version 2 is kept true while the entry is
// written: before a byte of a range it names changes, the range leaves it on disk or its bytes
// are kept in the entry's before-image.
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

std::string BeforeImagePath(const std::string& entry_path) {
  return entry_path + kBeforeImageSuffix;
}

bool SyncFolderOf(const std::string& path) {
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool synced = fsync(folder) == 0;
  close(folder);
  return synced;
}

bool PutAt(int fd, const char* bytes, size_t size, off_t at) {
  size_t written = 0;
  while (written < size) {
    const ssize_t put =
        pwrite(fd, bytes + written, size - written, at + static_cast<off_t>(written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(put);
  }
  return true;
}

// Up to `size` bytes from `at`; how many, fewer at the end of the file, or -1.
int64_t GetAt(int fd, char* bytes, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

// A before-image: a header naming the record it belongs to, then the kept pieces, each its entry
// offset, its length and a check of the three, then its bytes. A piece a kill cut fails its check
// and ends the image (its entry bytes had not changed yet: they change once the piece is synced).
constexpr char kBeforeImageHeader[] = "before 1 ";
struct PieceHead {
  int64_t offset;
  int64_t length;
  uint64_t check;
};

// FNV-1a over 64-bit words, of the place and the bytes; a kill's torn piece fails it. Begun for a
// piece's place, then given its bytes: each part but the last a whole number of words.
uint64_t CheckBegin(int64_t offset, int64_t length) {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t hash = 14695981039346656037ull;
  hash = (hash ^ static_cast<uint64_t>(offset)) * kPrime;
  return (hash ^ static_cast<uint64_t>(length)) * kPrime;
}

uint64_t CheckAdd(uint64_t hash, const char* bytes, size_t size) {
  constexpr uint64_t kPrime = 1099511628211ull;
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= size; at += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 29;
  }
  for (; at < size; ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * kPrime;
  return hash;
}

uint64_t CheckOf(int64_t offset, int64_t length, const char* bytes) {
  return CheckAdd(CheckBegin(offset, length), bytes, static_cast<size_t>(length));
}

std::string BeforeImageHead(const std::string& record) {
  return kBeforeImageHeader + std::to_string(record.size()) + "\n" + record;
}

// Where the before-image's pieces start when it belongs to the record `record` (0 when it is not
// its record's, or damaged).
off_t PiecesStart(int fd, const std::string& record) {
  const std::string head = BeforeImageHead(record);
  std::string found(head.size(), '\0');
  if (GetAt(fd, found.data(), found.size(), 0) != static_cast<int64_t>(head.size())) return 0;
  return found == head ? static_cast<off_t>(head.size()) : 0;
}

// Calls `piece` for each piece of the before-image open as `fd` from `at`, with whether its bytes
// (read into `bytes` when given) pass their check, until it answers false. A piece a kill cut
// short (its room taken, or not, and its bytes not all written) is the last one, never checked.
// Answers false when a piece's head is damaged: which bytes the image keeps is not known then.
bool EachPiece(int fd, off_t at, std::vector<char>* bytes,
               const std::function<bool(const PieceHead&, bool checked)>& piece) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  while (true) {
    PieceHead head{};
    const int64_t got = GetAt(fd, reinterpret_cast<char*>(&head), sizeof head, at);
    if (got < 0) return false;
    // The end, or a head whose room was taken and not written yet.
    if (got < static_cast<int64_t>(sizeof head) ||
        (head.offset == 0 && head.length == 0 && head.check == 0)) {
      return true;
    }
    if (head.offset < 0 || head.length <= 0 || head.length > kNoEnd - head.offset) return false;
    const bool cut =
        head.length > static_cast<int64_t>(info.st_size) - at - static_cast<int64_t>(sizeof head);
    bool checked = false;
    if (bytes != nullptr && !cut) {
      bytes->resize(static_cast<size_t>(head.length));
      checked = GetAt(fd, bytes->data(), bytes->size(), at + static_cast<off_t>(sizeof head)) ==
                    head.length &&
                CheckOf(head.offset, head.length, bytes->data()) == head.check;
    }
    if (!piece(head, checked) || cut) return true;
    at += static_cast<off_t>(sizeof head) + static_cast<off_t>(head.length);
  }
}

// Whether the entry open as `fd` holds the bytes a piece kept: a piece a kill cut before they
// changed still names them by its check.
bool EntryKeeps(int fd, const PieceHead& piece) {
  constexpr int64_t kPart = int64_t{1} << 20;
  std::vector<char> part(static_cast<size_t>(std::min(piece.length, kPart)));
  uint64_t hash = CheckBegin(piece.offset, piece.length);
  for (int64_t done = 0; done < piece.length; done += kPart) {
    const int64_t size = std::min(kPart, piece.length - done);
    if (GetAt(fd, part.data(), static_cast<size_t>(size), piece.offset + done) != size) {
      return false;
    }
    hash = CheckAdd(hash, part.data(), static_cast<size_t>(size));
  }
  return hash == piece.check;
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
const char kBeforeImageSuffix[] = ".held.before";

namespace {
std::atomic<BeforeImageStepHook> step_hook{nullptr};
}  // namespace

void SetBeforeImageStepHookForTesting(BeforeImageStepHook hook) { step_hook.store(hook); }

void BeforeImageStep(const char* step) {
  if (const BeforeImageStepHook hook = step_hook.load()) hook(step);
}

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

void HeldRanges::Drop(const HeldRanges& other) {
  for (const auto& [from, to] : other.ranges_) Drop(from, to);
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

bool HeldRanges::HoldsAny(int64_t from, int64_t to) const {
  if (from >= to) return false;
  auto found = ranges_.upper_bound(from);
  if (found != ranges_.begin() && std::prev(found)->second > from) return true;
  return found != ranges_.end() && found->first < to;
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
    // Kept true through every write and cut: what it names is held. A cut is recorded before the
    // file is cut, and a write's bytes are on disk before a record names them, so a file shorter
    // than that was made again outside the cache: a record was kept for it, so no byte it does
    // not name is taken for written, only copy or not.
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

bool SaveHeldRanges(const std::string& entry_path, const HeldRanges& ranges, bool sync,
                    int64_t entry_size) {
  // Written beside the record, in the room ReserveHeldRecord took, and put in its place whole: a
  // save a crash cuts leaves the record it was to replace, never a mix of the two.
  const std::string next = NextRecordPath(entry_path);
  const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat entry {};
  struct stat left {};
  std::string text;
  // An entry not made yet is empty.
  const bool found = entry_size >= 0 || stat(entry_path.c_str(), &entry) == 0;
  bool saved = found || errno == ENOENT;
  if (entry_size < 0) entry_size = found ? static_cast<int64_t>(entry.st_size) : 0;
  if (saved) text = ranges.Serialize(entry_size);
  saved = saved && WriteAll(fd, text) && fstat(fd, &left) == 0;
  // What a cut save left past this one's end goes; a cut to the same length would free the room.
  if (saved && left.st_size > static_cast<off_t>(text.size())) {
    saved = ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  }
  saved = saved && (!sync || fdatasync(fd) == 0);
  saved = close(fd) == 0 && saved;
  if (!saved || rename(next.c_str(), RecordPath(entry_path).c_str()) != 0) return false;
  // The record's new name is on disk once its folder is.
  return !sync || SyncFolderOf(entry_path);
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
  unlink(BeforeImagePath(entry_path).c_str());
}

namespace {

// Adds the piece of `bytes` kept from entry offset `from` to the entry's before-image, begun first
// when there is none; with no bytes only begins it.
bool AddToBeforeImage(const std::string& entry_path, int64_t from, const std::vector<char>& bytes) {
  const std::string path = BeforeImagePath(entry_path);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  std::string head;
  bool kept = fstat(fd, &info) == 0;
  const off_t end = info.st_size;
  // A new before-image names the record it keeps bytes for.
  if (kept && end == 0) {
    std::string record;
    kept = ReadAll(RecordPath(entry_path), &record);
    head = BeforeImageHead(record);
  }
  if (kept && end != 0 && bytes.empty()) {
    close(fd);
    return true;
  }
  const int64_t length = static_cast<int64_t>(bytes.size());
  if (length > 0) {
    const PieceHead piece{from, length, CheckOf(from, length, bytes.data())};
    head.append(reinterpret_cast<const char*>(&piece), sizeof piece);
  }
  const off_t size = static_cast<off_t>(head.size() + bytes.size());
  // Its room is taken first: a full disk refuses the change before a byte of the entry moves.
  if (kept && fallocate(fd, 0, end, size) != 0 && errno != EOPNOTSUPP) kept = false;
  kept = kept && PutAt(fd, head.data(), head.size(), end) &&
         PutAt(fd, bytes.data(), bytes.size() / 2, end + static_cast<off_t>(head.size()));
  if (kept) BeforeImageStep("image begun");
  kept = kept &&
         PutAt(fd, bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2,
               end + static_cast<off_t>(head.size() + bytes.size() / 2)) &&
         fdatasync(fd) == 0 && (end != 0 || SyncFolderOf(entry_path));
  if (kept) BeforeImageStep("image kept");
  const int error = errno;
  if (!kept) {
    // What this piece left goes: the image ends where it ended.
    if (end == 0) {
      unlink(path.c_str());
    } else if (ftruncate(fd, end) != 0) {
      unlink(path.c_str());
    }
  }
  close(fd);
  errno = error;
  return kept;
}

}  // namespace

bool KeepBeforeImage(const std::string& entry_path, int entry_fd, int64_t from, int64_t to) {
  struct stat entry {};
  if (fstat(entry_fd, &entry) != 0) return false;
  to = std::min<int64_t>(to, static_cast<int64_t>(entry.st_size));
  if (from >= to) return true;
  std::vector<char> bytes(static_cast<size_t>(to - from));
  const int64_t got = GetAt(entry_fd, bytes.data(), bytes.size(), from);
  if (got != to - from) {
    if (got >= 0) errno = EIO;
    return false;
  }
  return AddToBeforeImage(entry_path, from, bytes);
}

bool BeginBeforeImage(const std::string& entry_path) { return AddToBeforeImage(entry_path, 0, {}); }

bool RestoreBeforeImage(const std::string& entry_path, int entry_fd) {
  const std::string path = BeforeImagePath(entry_path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string record;
  const off_t start = ReadAll(RecordPath(entry_path), &record) ? PiecesStart(fd, record) : 0;
  bool restored = false;
  bool put = true;
  if (start > 0) {
    std::vector<char> bytes;
    bool damaged = false;
    const bool heads = EachPiece(fd, start, &bytes, [&](const PieceHead& piece, bool checked) {
      if (!checked) {
        // A kill cut the piece before the entry changed, or it was damaged since: the entry tells.
        damaged = !EntryKeeps(entry_fd, piece);
        return !damaged;
      }
      put = PutAt(entry_fd, bytes.data(), bytes.size(), piece.offset);
      restored = restored || put;
      if (put) BeforeImageStep("restoring");
      return put;
    });
    damaged = damaged || !heads;
    // What was written past the record's length goes too.
    HeldRanges named;
    int64_t length = -1;
    struct stat entry {};
    if (!HeldRanges::Parse(record, &named, &length)) length = -1;
    if (put && length >= 0 && fstat(entry_fd, &entry) == 0 &&
        static_cast<int64_t>(entry.st_size) > length) {
      put = ftruncate(entry_fd, static_cast<off_t>(length)) == 0;
      restored = restored || put;
    }
    // A damaged image does not tell which recorded bytes the write had changed: none are held.
    if (put && damaged) {
      put = fdatasync(entry_fd) == 0 && SaveHeldRanges(entry_path, HeldRanges(), true, length);
      restored = restored || put;
    }
  }
  close(fd);
  // The bytes are back on disk before what kept them goes; a start cut short puts them back again.
  if (!put || (restored && fdatasync(entry_fd) != 0)) return restored;
  unlink(path.c_str());
  SyncFolderOf(entry_path);
  return restored;
}

bool DropBeforeImage(const std::string& entry_path, bool sync) {
  if (unlink(BeforeImagePath(entry_path).c_str()) != 0) return errno == ENOENT;
  return !sync || SyncFolderOf(entry_path);
}

HeldRanges BeforeImageRanges(const std::string& entry_path) {
  HeldRanges kept;
  const int fd = open(BeforeImagePath(entry_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kept;
  std::string record;
  const off_t start = ReadAll(RecordPath(entry_path), &record) ? PiecesStart(fd, record) : 0;
  // A damaged image may keep any of them.
  if (start > 0 && !EachPiece(fd, start, nullptr, [&](const PieceHead& piece, bool) {
        kept.Hold(piece.offset, piece.offset + piece.length);
        return true;
      })) {
    kept.Hold(0, kNoEnd);
  }
  close(fd);
  return kept;
}

}  // namespace brannic
