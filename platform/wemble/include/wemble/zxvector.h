// The libraries' growable vector: a std::vector whose checked access names the container in its
// error, so an out-of-range read in a model or mesh list is easy to trace.
#pragma once

#include <stdexcept>
#include <vector>

namespace wemble {

template <class T, class Allocator = std::allocator<T>>
class zxvector : public std::vector<T, Allocator> {
  using Base = std::vector<T, Allocator>;

 public:
  using Base::Base;
  using typename Base::size_type;

  zxvector() = default;
  zxvector(const Base& other) : Base(other) {}                 // NOLINT
  zxvector(Base&& other) noexcept : Base(std::move(other)) {}  // NOLINT

  // Throws std::out_of_range when `i` is not below size().
  typename Base::reference at(size_type i) {
    check(i);
    return Base::operator[](i);
  }
  typename Base::const_reference at(size_type i) const {
    check(i);
    return Base::operator[](i);
  }

 private:
  void check(size_type i) const {
    if (i >= Base::size()) throw std::out_of_range("zxvector: index is greater than size.");
  }
};

}  // namespace wemble
