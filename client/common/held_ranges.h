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
  // The entry was cut or extended from `old_length` to `length`: nothing past the new end is
  // held, and the zeros an extension adds are the entry's own bytes.
  void Resize(int64_t old_length, int64_t length);
  // The bytes held from `offset` on without a gap (0 when `offset` is not held).
  int64_t LengthAt(int64_t offset) const;
  // Whether every byte of [0, length) is held.
  bool HoldsWhole(int64_t length) const { return length <= 0 || LengthAt(0) >= length; }
  bool operator==(const HeldRanges& other) const { return ranges_ == other.ranges_; }

  // The record's text, for an entry file of `entry_size` bytes; Parse answers false for text that
  // is no record.
  std::string Serialize(int64_t entry_size) const;
  static bool Parse(const std::string& text, HeldRanges* ranges, int64_t* entry_size);

 private:
  // Start to end, disjoint and never touching.
  std::map<int64_t, int64_t> ranges_;
};

// The record of the entry file at `entry_path`, read from beside it. An entry without a record
// (one written before records were kept), or whose length is no longer the one its record was
// saved for, is held whole when the file has no hole, as an entry written from its start has; one
// with a hole, which a download begun mid-file leaves, holds nothing; so does one whose record is
// damaged.
FILESYNC_EXPORT HeldRanges LoadHeldRanges(const std::string& entry_path);
// Replaces the record whole or not at all; with `sync` it is on disk when this answers true. It is
// written into the room ReserveHeldRangesRoom took, so a disk that filled meanwhile still takes it.
FILESYNC_EXPORT bool SaveHeldRanges(const std::string& entry_path, const HeldRanges& ranges,
                                    bool sync);
// Takes the disk room the record needs once `ranges` gained one more range, before a write that
// changes them: false when the disk has none (a full disk), so the write is refused before its
// bytes are answered for rather than left without a record at its close.
FILESYNC_EXPORT bool ReserveHeldRangesRoom(const std::string& entry_path, const HeldRanges& ranges);
FILESYNC_EXPORT void RemoveHeldRanges(const std::string& entry_path);
// The record's file name suffix: a folder's listing skips those files.
FILESYNC_EXPORT extern const char kHeldRecordSuffix[];

}  // namespace brannic
