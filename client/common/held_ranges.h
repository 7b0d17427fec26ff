// The byte ranges of a content cache entry that its cache holds whole: bytes a write put there
// and the disk took. A cache answers reads, lengths and upload bodies only from them, so the hole
// a download that began mid-file leaves, or the part of a write a full disk cut, is never served
// or sent as the file's bytes. A record beside the entry keeps them over a restart.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "client/FileSyncExport.h"

namespace brannic {

class FILESYNC_EXPORT HeldRanges {
 public:
  // [from, to) is held now, or no longer.
  void Hold(int64_t from, int64_t to);
  void Drop(int64_t from, int64_t to);
  // Every range `other` holds is held now, or no longer.
  void Hold(const HeldRanges& other);
  void Drop(const HeldRanges& other);
  // The entry was cut or extended from `old_length` to `length`: nothing past the new end is
  // held, and the zeros an extension adds are the entry's own bytes.
  void Resize(int64_t old_length, int64_t length);
  // The bytes held from `offset` on without a gap (0 when `offset` is not held).
  int64_t LengthAt(int64_t offset) const;
  // Whether any byte of [from, to) is held.
  bool HoldsAny(int64_t from, int64_t to) const;
  // Whether every byte of [0, length) is held.
  bool HoldsWhole(int64_t length) const { return length <= 0 || LengthAt(0) >= length; }
  bool operator==(const HeldRanges& other) const { return ranges_ == other.ranges_; }

  // The record's text, for an entry file of `entry_size` bytes; Parse answers false for text that
  // is no record.
  std::string Serialize(int64_t entry_size) const;
  // `version` (when given) is the record's format: 1 saved at a close, 2 kept true while written.
  static bool Parse(const std::string& text, HeldRanges* ranges, int64_t* entry_size,
                    int* version = nullptr);

 private:
  // Start to end, disjoint and never touching.
  std::map<int64_t, int64_t> ranges_;
};

// The record of the entry file at `entry_path`, read from beside it. A record kept true while the
// entry is written (version 2) holds what it names. An entry without a record (one written before
// records were kept) holds nothing: its file cannot tell which of its bytes a write put there,
// since a download begun mid-file leaves zeros before its first byte that no hole shows inside an
// allocated block. With `only_copy` (the store says the entry's content exists only on this
// device) such an entry is held whole as it stands instead. One whose version 1 record was saved
// for another length, whose version 2 record names bytes past its end (the file was made again
// outside the cache), or whose record is damaged holds nothing, only copy or not: a record was
// kept for it, so no byte its record does not name is taken for written. `kept` (when given) tells
// whether the record was one kept true while written.
FILESYNC_EXPORT HeldRanges LoadHeldRanges(const std::string& entry_path, bool only_copy = false,
                                          bool* kept = nullptr);
// Writes the record beside it and puts it in its place whole, so a crash mid-save leaves the
// previous record; with `sync` it is on disk when this answers true. Uses up the room
// ReserveHeldRecord took.
// `entry_size` (when not -1) is the length the record names for the entry, in place of its file's.
FILESYNC_EXPORT bool SaveHeldRanges(const std::string& entry_path, const HeldRanges& ranges,
                                    bool sync, int64_t entry_size = -1);
// Takes the room the entry's next record is saved in (at least `bytes`), once for each save;
// false (errno set) when the disk has none, and then no byte of the entry should be written.
// Requires: called before the writes the save keeps.
FILESYNC_EXPORT bool ReserveHeldRecord(const std::string& entry_path, int64_t bytes = 0);
// Removes the record, and the bytes kept for it.
FILESYNC_EXPORT void RemoveHeldRanges(const std::string& entry_path);

// The bytes the record names that a write is about to change are kept beside the entry first
// (its before-image), so that what the record names is on disk after any kill: a start on the
// folder puts them back. The before-image belongs to the record that was in place when it was
// begun; one left beside a newer record (a kill between that record's save and the drop) is no
// longer its entry's and goes unread.
// Keeps the bytes [from, to) of the entry open as `entry_fd` (fewer at its end), synced, before
// they change; false (errno set) when that cannot be done, and then they must not change.
FILESYNC_EXPORT bool KeepBeforeImage(const std::string& entry_path, int entry_fd, int64_t from,
                                     int64_t to);
// Begins the entry's before-image with no bytes kept yet (a cut about to shorten the entry to the
// length its record now names), unless one is there; false (errno set) when it is not on disk.
FILESYNC_EXPORT bool BeginBeforeImage(const std::string& entry_path);
// Puts back what the entry's before-image keeps, and cuts what lies past its record's length,
// and syncs it, then removes the before-image; answers whether the entry changed. Requires: no
// writer changes the entry meanwhile.
FILESYNC_EXPORT bool RestoreBeforeImage(const std::string& entry_path, int entry_fd);
// Removes the entry's before-image; with `sync` that is on disk when this answers true. Once a
// newer record is in place the image is not its record's and need not be synced away.
FILESYNC_EXPORT bool DropBeforeImage(const std::string& entry_path, bool sync);
// The ranges the entry's before-image keeps for the record in place: a writer may be changing
// their bytes in the entry now.
FILESYNC_EXPORT HeldRanges BeforeImageRanges(const std::string& entry_path);
// The before-image's file name suffix (after the entry's name).
FILESYNC_EXPORT extern const char kBeforeImageSuffix[];
// Called at each step a kill may stop: "image begun" (a piece half written), "image kept" (synced,
// the entry not changed yet), "entry changing" (part of a write's bytes in the entry), "record
// saved" (the before-image not dropped yet), "restoring" (a piece put back, the image still there).
using BeforeImageStepHook = void (*)(const char* step);
FILESYNC_EXPORT void SetBeforeImageStepHookForTesting(BeforeImageStepHook hook);
FILESYNC_EXPORT void BeforeImageStep(const char* step);
// The record's file name suffix: a folder's listing skips those files.
FILESYNC_EXPORT extern const char kHeldRecordSuffix[];

}  // namespace brannic
