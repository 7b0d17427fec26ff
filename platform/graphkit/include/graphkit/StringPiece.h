// The string piece of the graph code: the utility library's non-owning view of bytes with the
// hash the graph schema's field tables use. Pieces order byte by byte (as unsigned), a shorter
// piece first when one is a prefix of the other; equal pieces hash alike.
#pragma once

#include <cstddef>
#include <functional>

#include <wemble/StringPiece.h>

namespace velkor::mobile::graphstore::util {

class StringPiece : public wemble::StringPiece {
 public:
  using wemble::StringPiece::StringPiece;
  constexpr StringPiece() noexcept = default;
  constexpr StringPiece(wemble::StringPiece piece) noexcept  // NOLINT: same view
      : wemble::StringPiece(piece) {}

  size_t hash() const noexcept { return std::hash<wemble::StringPiece>()(*this); }
};

// Functors for containers keyed by pieces.
struct StringPieceHash {
  size_t operator()(const StringPiece& piece) const noexcept { return piece.hash(); }
};
struct StringPieceLess {
  bool operator()(const StringPiece& a, const StringPiece& b) const noexcept {
    return a.compare(b) < 0;
  }
};

}  // namespace velkor::mobile::graphstore::util

template <>
struct std::hash<velkor::mobile::graphstore::util::StringPiece> {
  size_t operator()(const velkor::mobile::graphstore::util::StringPiece& piece) const noexcept {
    return piece.hash();
  }
};
