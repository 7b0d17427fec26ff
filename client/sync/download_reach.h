// How far a content download's Range reaches. A transport may give an answer's code only after
// its body: the bytes it streams are provisional until then, so a download through it cannot be
// stopped once its requests have their bytes, and the whole Range comes. Once an answer showed
// that order, later downloads ask only the bytes their requests need and the read-ahead a download
// that can be stopped would have kept; until then, and through a transport that gives the code
// first, the Range runs to the revision's end and the flow stops the download when it has enough
// (or, at the first bytes that show the order, asks it again bounded). A transport may give the
// headers after the body too: nothing then tells a 206's bytes from a whole file's before the
// end, so once an answer showed that, a Range from past the file's start is never longer than
// what is held for its code, and each answer is judged whole before any byte is placed.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace brannic {

// One per cloud store, shared by the downloads through it.
class FILESYNC_EXPORT DownloadReach {
 public:
  // What downloads showed of the transport. Any thread.
  // An answer handed body bytes on before its code was known.
  void NoteCodeAfterBody() { code_after_body_.store(true); }
  bool code_after_body() const { return code_after_body_.load(); }
  // An answer's body began before its headers (and so before its code).
  void NoteHeadersAfterBody();
  bool headers_after_body() const { return headers_after_body_.load(); }
  // A download read `bytes` ahead past its requests before it could have been stopped: its rate
  // times its first chunk's delay. Non-positive ones (a download too short to measure) are not
  // kept.
  void NoteReadAhead(int64_t bytes);

  // The length of the Range of a download from `offset` whose requests need `needed` bytes, in a
  // revision of `size` bytes. Requires: 0 <= offset < size, needed >= 0.
  int64_t RangeLength(int64_t offset, int64_t needed, int64_t size) const;
  // The length RangeLength gives once an answer showed its headers after its body.
  int64_t RangeLengthOnceHeadersCameLate(int64_t offset, int64_t needed, int64_t size) const;

 private:
  int64_t Length(int64_t offset, int64_t needed, int64_t size, bool code_after_body,
                 bool headers_after_body) const;

  std::atomic<bool> code_after_body_{false};
  std::atomic<bool> headers_after_body_{false};
  std::atomic<int64_t> read_ahead_{0};
};

}  // namespace brannic
