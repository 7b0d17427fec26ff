// A non-owning view of a character range: labels, sources and texts pass through the libraries
// without being copied. The characters must outlive the view.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wemble {

// Carries a pointer and a length, and hands searching, comparing and hashing to std::string_view.
// The implicit constructors let functions take literals, std::string and string_view through one
// parameter type, while copying out needs an explicit str() or cast. Parsers can shrink a piece in
// place with advance(), subtract() and the remove functions; these move the bounds and never touch
// the characters. Indexing, front() and back() are unchecked, whereas at(), subpiece() and the
// shrinking calls throw when out of range.
class StringPiece {
 public:
  using value_type = char;
  using size_type = std::size_t;
  using const_iterator = const char*;
  using iterator = const char*;
  static constexpr size_type npos = std::string_view::npos;

  constexpr StringPiece() noexcept = default;
  // Requires: `text` is null or NUL-terminated; null gives an empty piece.
  constexpr StringPiece(const char* text) noexcept  // NOLINT: implicit by design
      : begin_(text), size_(text == nullptr ? 0 : std::char_traits<char>::length(text)) {}
  // Takes the stored size, so embedded NUL characters are kept. A piece made from a temporary
  // string dangles once that string is gone.
  StringPiece(const std::string& text) noexcept  // NOLINT
      : begin_(text.data()), size_(text.size()) {}
  constexpr StringPiece(std::string_view text) noexcept  // NOLINT
      : begin_(text.data()), size_(text.size()) {}
  constexpr StringPiece(const char* data, size_type size) noexcept : begin_(data), size_(size) {}
  // Requires both pointers to be in the same range with `end` not before `begin`; two null
  // pointers give an empty piece.
  constexpr StringPiece(const char* begin, const char* end) noexcept
      : begin_(begin), size_(static_cast<size_type>(end - begin)) {}

  // Not necessarily NUL-terminated: a subpiece is followed by the rest of its source, so pass
  // size() along.
  constexpr const char* data() const noexcept { return begin_; }
  constexpr size_type size() const noexcept { return size_; }
  constexpr size_type length() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const char* begin() const noexcept { return begin_; }
  constexpr const char* end() const noexcept { return begin_ + size_; }
  // Requires a non-empty piece, as does back(), where size_ - 1 would wrap around for size 0.
  constexpr char front() const { return begin_[0]; }
  constexpr char back() const { return begin_[size_ - 1]; }

  constexpr char operator[](size_type i) const { return begin_[i]; }
  // Throws std::out_of_range past the end.
  char at(size_type i) const {
    if (i >= size_) throw std::out_of_range("StringPiece: index out of range");
    return begin_[i];
  }

  std::string str() const { return std::string(begin_, size_); }
  std::string toString() const { return str(); }
  explicit operator std::string() const { return str(); }
  constexpr operator std::string_view() const noexcept {  // NOLINT
    return std::string_view(begin_, size_);
  }
  constexpr std::string_view view() const noexcept { return *this; }

  // Pieces of this piece; `pos` past the end throws std::out_of_range.
  StringPiece subpiece(size_type pos, size_type n = npos) const {
    // A `pos` equal to the size is allowed and gives an empty piece. The check also keeps size_ -
    // pos from wrapping, and `n` is cut to what remains: on "hello", subpiece(1, 3) is "ell" and
    // subpiece(3) is "lo".
    if (pos > size_) throw std::out_of_range("StringPiece: index out of range");
    return StringPiece(begin_ + pos, std::min(n, size_ - pos));
  }
  void advance(size_type n) {
    if (n > size_) throw std::out_of_range("StringPiece: index out of range");
    begin_ += n;
    size_ -= n;
  }
  void subtract(size_type n) {
    if (n > size_) throw std::out_of_range("StringPiece: index out of range");
    size_ -= n;
  }

  constexpr bool startsWith(StringPiece prefix) const noexcept {
    return prefix.size_ <= size_ && view().substr(0, prefix.size_) == prefix.view();
  }
  constexpr bool endsWith(StringPiece suffix) const noexcept {
    // The size test must come first: for a longer suffix the subtraction would wrap, and substr
    // would throw inside a noexcept function.
    return suffix.size_ <= size_ && view().substr(size_ - suffix.size_) == suffix.view();
  }
  bool removePrefix(StringPiece prefix) {
    // On a mismatch the piece stays unchanged. An empty prefix matches and removes nothing, so the
    // result is true.
    if (!startsWith(prefix)) return false;
    advance(prefix.size_);
    return true;
  }
  bool removeSuffix(StringPiece suffix) {
    if (!endsWith(suffix)) return false;
    subtract(suffix.size_);
    return true;
  }
  constexpr size_type find(StringPiece needle, size_type pos = 0) const noexcept {
    // The result counts from the start of the piece, not from `pos`; no match, or a `pos` past the
    // end, gives npos.
    return view().find(needle.view(), pos);
  }
  constexpr size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
  constexpr int compare(StringPiece other) const noexcept { return view().compare(other.view()); }

 private:
  const char* begin_ = nullptr;
  size_type size_ = 0;
};

// Compares characters, not addresses, so a null piece equals "". Being a free function, it lets
// either operand convert to StringPiece.
constexpr bool operator==(StringPiece a, StringPiece b) noexcept { return a.view() == b.view(); }
constexpr bool operator!=(StringPiece a, StringPiece b) noexcept { return !(a == b); }
// The remaining orderings derive from this one. A prefix sorts first: "ab" < "abc".
constexpr bool operator<(StringPiece a, StringPiece b) noexcept { return a.view() < b.view(); }
constexpr bool operator>(StringPiece a, StringPiece b) noexcept { return b < a; }
constexpr bool operator<=(StringPiece a, StringPiece b) noexcept { return !(b < a); }
constexpr bool operator>=(StringPiece a, StringPiece b) noexcept { return !(a < b); }

inline std::ostream& operator<<(std::ostream& out, StringPiece piece) {
  // Writes exactly size() characters, embedded NULs included; as unformatted output it ignores the
  // stream's field width.
  return out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

}  // namespace wemble

template <>
struct std::hash<wemble::StringPiece> {
  std::size_t operator()(wemble::StringPiece piece) const noexcept {
    // Hashes the characters, so equal pieces over different buffers land on the same key.
    return std::hash<std::string_view>()(piece.view());
  }
};
