// A non-owning view of bytes (pointer and length) used for every name in the graph code.
// Pieces order byte by byte, a shorter piece first when one is a prefix of the other, and hash
// over the same bytes, so equal pieces hash alike.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace velkor::mobile::graphstore::util {

class StringPiece {
 public:
  constexpr StringPiece() noexcept : data_(""), size_(0) {}
  constexpr StringPiece(const char* data, size_t size) noexcept : data_(data), size_(size) {}
  // Requires: `text` is NUL-terminated.
  StringPiece(const char* text) noexcept : data_(text), size_(std::strlen(text)) {}
  StringPiece(const std::string& text) noexcept : data_(text.data()), size_(text.size()) {}
  constexpr StringPiece(std::string_view text) noexcept : data_(text.data()), size_(text.size()) {}

  constexpr const char* data() const noexcept { return data_; }
  constexpr size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  char operator[](size_t i) const noexcept { return data_[i]; }
  const char* begin() const noexcept { return data_; }
  const char* end() const noexcept { return data_ + size_; }

  std::string str() const { return std::string(data_, size_); }
  explicit operator std::string() const { return str(); }
  constexpr std::string_view view() const noexcept { return std::string_view(data_, size_); }

  // Negative, zero or positive: unsigned bytes first, then length.
  int compare(const StringPiece& other) const noexcept {
    const size_t common = size_ < other.size_ ? size_ : other.size_;
    const int byBytes = common == 0 ? 0 : std::memcmp(data_, other.data_, common);
    if (byBytes != 0) return byBytes;
    if (size_ == other.size_) return 0;
    return size_ < other.size_ ? -1 : 1;
  }

  size_t hash() const noexcept { return std::hash<std::string_view>()(view()); }

 private:
  const char* data_;
  size_t size_;
};

inline bool operator==(const StringPiece& a, const StringPiece& b) noexcept {
  return a.size() == b.size() && a.compare(b) == 0;
}
inline bool operator!=(const StringPiece& a, const StringPiece& b) noexcept { return !(a == b); }
inline bool operator<(const StringPiece& a, const StringPiece& b) noexcept {
  return a.compare(b) < 0;
}
inline bool operator>(const StringPiece& a, const StringPiece& b) noexcept { return b < a; }
inline bool operator<=(const StringPiece& a, const StringPiece& b) noexcept { return !(b < a); }
inline bool operator>=(const StringPiece& a, const StringPiece& b) noexcept { return !(a < b); }

inline std::ostream& operator<<(std::ostream& out, const StringPiece& piece) {
  return out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

// Hash and equality functors for containers keyed by pieces.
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
