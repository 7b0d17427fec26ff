// The callback a download hands its bytes to, piece by piece. A transport may give an answer's
// status only after its body: a piece that came before it is not yet known to be the content,
// and the callback is told so, so that what it wrote can be taken back when the status says
// otherwise. Callers that keep nothing before the download ends may take the piece alone.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "client/base/data_buffer.h"
#include "client/proto/status.pb.h"

namespace brannic {

// The most body bytes a download holds back while its answer's code is unknown: an answer whose
// headers come only after its body is judged whole before any byte is placed when it is no
// longer than this.
constexpr int64_t kMostBytesHeldForTheirCode = int64_t{1} << 20;

// SUCCESS goes on, CANCELLED stops the transfer, anything else aborts it.
class ChunkCallback {
 public:
  ChunkCallback() = default;
  template <typename F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, ChunkCallback> &&
                                             std::is_invocable_r_v<Status, F&, DataBuffer, bool>,
                                         int> = 0>
  ChunkCallback(F call) : call_(std::move(call)) {}  // NOLINT: a callable converts
  template <typename F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, ChunkCallback> &&
                                             !std::is_invocable_r_v<Status, F&, DataBuffer, bool> &&
                                             std::is_invocable_r_v<Status, F&, DataBuffer>,
                                         int> = 0>
  ChunkCallback(F call)  // NOLINT: a callable converts
      : call_([call = std::move(call)](DataBuffer chunk, bool) mutable {
          return call(std::move(chunk));
        }) {}

  // `confirmed`: the answer's status and range were known, and right, when the piece came.
  Status operator()(DataBuffer chunk, bool confirmed = true) const {
    return call_(std::move(chunk), confirmed);
  }
  explicit operator bool() const { return static_cast<bool>(call_); }

  // Told once, at an answer's first body bytes, that its headers come only after its body; its
  // answer stops the transfer as a piece's does.
  void set_on_headers_after_body(std::function<Status()> call) {
    headers_after_body_ = std::move(call);
  }
  const std::function<Status()>& on_headers_after_body() const { return headers_after_body_; }
  Status HeadersAfterBody() const { return headers_after_body_ ? headers_after_body_() : SUCCESS; }

  // Told once, before the first piece, when a ranged download's answer is the whole file (a 200:
  // the server ignored the Range), whose bytes before the asked offset are skipped; true: the
  // callback takes the file's bytes past the asked range as well, to the body's end.
  void set_on_whole_file(std::function<bool()> call) { whole_file_ = std::move(call); }
  const std::function<bool()>& on_whole_file() const { return whole_file_; }
  bool WholeFile() const { return whole_file_ ? whole_file_() : false; }

  // The size of the file a ranged download reads, when the caller knows it (negative: unknown):
  // an answer that is of a file of another size (a 200's length, a 206's Content-Range total) is
  // no answer to it, and none of its bytes reach the callback as confirmed.
  void set_file_size(int64_t size) { file_size_ = size; }
  int64_t file_size() const { return file_size_; }

 private:
  std::function<Status(DataBuffer, bool)> call_;
  std::function<Status()> headers_after_body_;
  std::function<bool()> whole_file_;
  int64_t file_size_ = -1;
};

}  // namespace brannic
