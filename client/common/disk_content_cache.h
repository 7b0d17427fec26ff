// A content cache over a folder on disk, for hosts that give the client one (BrannicComponents'
// content_cache and thumbnail_cache): each entry is a file named by its id in the folder, so a
// client started again on the same folder finds the content the one before it wrote. Disk work
// runs on the blocking runner the client hands Initialize, or, when that is the client's own
// runner (no blocking-IO thread asked for), on a disk thread of the caches, so that a transport
// that blocks the client's thread while it reads an upload body from here never waits for
// itself; answers come from there (inside the call before Initialize, or without a runner). Dirty
// counts and locks live in memory: the client's start-up sets them again from its store. Entries
// are never evicted on their own; the client removes what it no longer needs. Each entry holds only
// the byte ranges its writes put there (HeldRanges): reads, lengths and upload bodies come from
// those alone, and a record beside the entry keeps them over a restart. The record on disk is kept
// true while the entry is written: recorded bytes a write is about to change are kept beside the
// entry first (its before-image), a cut is recorded before the entry is cut, and a close, a
// confirm or a cut records what the entry holds then, once its bytes are on disk, and drops the
// before-image. A cache started after a kill or a shutdown with files open puts the kept bytes
// back before anything reads the entry, so it finds what was recorded: only bytes written since
// then are lost (RestoredAtStart tells which entries lost some). A record is put in place whole,
// so a save a crash cuts leaves the one before it. A writer locks its entry, so another cache on
// the folder can neither write the entry meanwhile nor read as held what it has not recorded (nor
// bytes its before-image keeps, which may be changing). A write takes its room, its record's and
// its before-image's, before its first byte: a full disk (kNoSpaceLeft) refuses it whole and the
// entry stays as it was; a write that fails midway holds nothing of its range. Unconfirmed writes
// (a download's bytes that came before its answer's status) hold nothing until their handle
// confirms them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "client/FileSyncExport.h"
#include "client/common/held_ranges.h"
#include "client/sync/content_cache.h"

namespace brannic {

class FILESYNC_EXPORT DiskContentCache : public ContentCache,
                                         public std::enable_shared_from_this<DiskContentCache> {
 public:
  // `folder` is made when missing; `capacity_bytes` is what precaching may fill.
  static std::shared_ptr<DiskContentCache> Create(std::string folder,
                                                  int64_t capacity_bytes = int64_t{1} << 30);
  DiskContentCache(std::string folder, int64_t capacity_bytes);
  ~DiskContentCache() override;
  DiskContentCache(const DiskContentCache&) = delete;
  DiskContentCache& operator=(const DiskContentCache&) = delete;

  // GENERIC_ERROR when the folder cannot be made; else SUCCESS and the number of entries.
  void Initialize(const options::ContentCacheOptions& options,
                  std::shared_ptr<TaskRunner> task_runner,
                  std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) override;
  // An entry to read must exist (UNAVAILABLE_RESOURCE otherwise); one to write is made.
  void OpenForWrite(int64_t id, HandleCallback done) override;
  void OpenForRead(int64_t id, int32_t mode, HandleCallback done) override;
  // INVALID_ARGUMENT for a handle the cache did not give out or took back.
  void CloseReader(Handle handle, StatusCallback done) override;
  void SetProgressObserver(Handle handle, ProgressObserver observer) override;
  // Reads answer what the entry holds from the offset, shorter at a hole or the end. An upload's
  // open (mode 1) is refused, UNAVAILABLE_RESOURCE, unless the entry is held whole, and its
  // stream's reads fail rather than send bytes the entry does not hold.
  void Read(int64_t offset, int64_t length, bool flag, Handle handle, ReadCallback done) override;
  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override;
  // Unconfirmed bytes are kept apart per writer handle; a close forgets them.
  void WriteUnconfirmed(DataBufferList chunks, int64_t offset, Handle handle,
                        StatusCallback done) override;
  void Confirm(Handle handle, StatusCallback done) override;
  void Truncate(int64_t length, Handle handle, StatusCallback done) override;
  // Streams are the ReaderStream of a reader handle.
  void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                  ReadCallback done) override;
  void GetStreamSize(ContentInputStream* input, SizeCallback done) override;
  void NotifyPendingWrite(int64_t id) override;
  void IncrementDirtyCount(int64_t id) override;
  void DecrementDirtyCount(int64_t id) override;
  bool HasDirtyCount(int64_t id) override;
  // An entry without a record is held whole from its next look on.
  void MarkOnlyCopy(int64_t id) override;
  bool CanEvict(int64_t id) override;
  void Lock(int64_t id) override;
  void Unlock(int64_t id) override;
  bool IsLocked(int64_t id) override;
  // Deletes the entries' files, and forgets their counts and locks.
  void Remove(const std::unordered_set<int64_t>& ids) override;
  int64_t GetCapacity() override;
  int64_t GetUsedSize() override;
  void GetMaxId(SizeCallback done) override;
  // The entry file's length; 0 for an absent entry.
  int64_t GetSize(int64_t id) override;
  // What is held from offset 0 (from `offset`) on without a gap; whole when it is the size.
  int64_t GetCachedSize(int64_t id) override;
  void GetCachedLengthAt(int64_t id, int64_t offset, bool flag, SizeCallback done) override;
  // Present and held whole.
  bool IsCached(int64_t id) override;
  bool RestoredAtStart(int64_t id) override;
  std::string GetDiagnostics(int64_t id) override;

 private:
  // An open file, closed when the last of the handle and the reads and writes on it lets go.
  class File;
  struct OpenHandle {
    int64_t id = 0;
    std::shared_ptr<const File> file;
    bool writable = false;
    ProgressObserver observer;
    // What the handle wrote unconfirmed since its last Confirm: not held.
    HeldRanges unconfirmed;
  };

  std::string EntryPath(int64_t id) const;
  std::string MarkPath(int64_t id) const;
  // The first writer locks the entry's record and reads it; each records what the entry holds
  // (false, errno set, when that is not on disk), and the last lets the lock go. Requires: on the
  // blocking runner (they wait on the disk).
  bool BeginWrite(int64_t id);
  bool EndWrite(int64_t id, int fd);
  // Before the bytes [from, to) of the handle's entry change: those the record on disk names are
  // kept in its before-image, and the record has room for one more range. False (errno set) when
  // that cannot be done.
  bool BeforeChange(Handle handle, int64_t from, int64_t to);
  // The same for the entry open as `fd`; the change is under way until EndChange. Requires:
  // mutex_ held.
  bool BeforeChangeLocked(int64_t id, int fd, int64_t from, int64_t to);
  void EndChange(int64_t id, int64_t from, int64_t to);
  // Records what the entry open as `fd` holds now (`now`, the entry `size` long when not -1) but
  // what writes under way change, its bytes synced first, and drops its before-image; false (errno
  // set) when that is not on disk.
  // Requires: mutex_ held.
  bool RecordLocked(int64_t id, int fd);
  bool RecordLocked(int64_t id, int fd, const HeldRanges& now, int64_t size);
  // The held ranges of an entry, read from its record the first time. Requires: mutex_ held.
  HeldRanges& HeldOf(int64_t id);
  // What the entry's record, or the lack of one, says it holds; notes which record that was.
  // Requires: mutex_ held.
  HeldRanges LoadHeld(int64_t id);
  // The held ranges of an entry as its record and before-image say now: another cache on the
  // folder keeps recorded bytes in the before-image before it changes them, so without a writer
  // here both are looked at again (read again only when one changed). Requires: mutex_ held.
  HeldRanges& CurrentHeldLocked(int64_t id);
  // How much of [offset, offset + length) the entry still holds, looked at after its bytes were
  // read: what the record names then was not being changed while they were read.
  int64_t StillHeld(int64_t id, int64_t offset, int64_t length);
  // Whether the entry open as `fd` is held whole. Requires: mutex_ held.
  bool WholeLocked(int64_t id, int fd);
  // A change to the held ranges of the handle's entry, or to what the handle wrote unconfirmed.
  void Change(Handle handle, const std::function<void(HeldRanges*)>& change);
  void Unconfirmed(Handle handle, const std::function<void(HeldRanges*)>& change);
  void WriteChunks(DataBufferList chunks, int64_t offset, Handle handle, bool confirmed,
                   StatusCallback done);
  // Drops the entries an older cache left marked as being written by a writer now gone (their
  // records were saved only at a close); answers how many entries stay.
  int64_t DropDeadWriters(std::set<int64_t> entries, const std::set<int64_t>& marked);
  // Puts back what the before-images of entries no live writer holds keep (a writer killed or
  // shut down left them) before anything reads the entries.
  void RestoreKept(const std::set<int64_t>& entries);
  // Runs `work` on the blocking runner, keeping the cache alive until it ran.
  void Post(std::function<void()> work);
  // The runner of the disk thread the caches share when the client's blocking runner is its own.
  static std::shared_ptr<TaskRunner> CacheDiskThreadRunner();
  void Open(int64_t id, bool writable, int32_t mode, HandleCallback done);
  // The handle's file (null when unknown), its observer, what its entry holds from `held_from`
  // on, and its entry, all as one look.
  std::shared_ptr<const File> FileOf(Handle handle, bool* writable, ProgressObserver* observer,
                                     int64_t held_from = 0, int64_t* held = nullptr,
                                     int64_t* id = nullptr);

  const std::string folder_;
  const int64_t capacity_bytes_;
  mutable std::mutex mutex_;
  std::shared_ptr<TaskRunner> blocking_runner_;
  std::map<int64_t, int32_t> dirty_;
  std::set<int64_t> locked_;
  std::map<Handle, OpenHandle> handles_;
  // The writers of each entry being written, its entry's locked descriptor, the room taken for
  // the record, and the blocks its before-image keeps for the record.
  struct Writing {
    int32_t writers = 0;
    int lock_fd = -1;
    int64_t room = 0;
    std::set<int64_t> kept;
    // The ranges of writes under way, between their BeforeChange and their end.
    std::multiset<std::pair<int64_t, int64_t>> changing;
    // Whether the entry's before-image belongs to the record in place.
    bool image = false;
  };
  std::map<int64_t, Writing> writing_;  // guarded by mutex_
  // What the record on disk of each entry being written names.
  std::map<int64_t, HeldRanges> recorded_;  // guarded by mutex_
  // What each entry touched since the start holds now.
  std::map<int64_t, HeldRanges> held_;  // guarded by mutex_
  // Which record file and before-image each entry's held ranges were read from, when no writer
  // here keeps them.
  struct FileSeen {
    bool present = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileSeen& other) const;
  };
  struct RecordSeen {
    FileSeen record;
    FileSeen image;
    bool operator==(const RecordSeen& other) const;
  };
  static FileSeen SeeFile(const std::string& path);
  static RecordSeen SeeRecord(const std::string& entry_path);
  // The entries whose start put back bytes their record names (RestoredAtStart).
  std::set<int64_t> restored_;          // guarded by mutex_
  std::map<int64_t, RecordSeen> seen_;  // guarded by mutex_
  // The entries the client's store says are the only copy of their content (MarkOnlyCopy).
  std::set<int64_t> only_copy_;  // guarded by mutex_
  Handle next_handle_ = 1;
};

}  // namespace brannic
