// ModelCollection: the ordered, shared collections of an effect document (children of scene and
// planar objects, the document's prefabs, textures, materials, layers, sounds and fonts). Walks
// go in insertion order; the lookup by identifier iterates the second hashed index. The document
// reader inserts through insertUnique, which keeps the first of two equal identifiers or equal
// non-empty names.
#pragma once

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstddef>
#include <functional>
#include <memory>

namespace plimo::fx::model {

namespace detail {

// Both hashed indices key on the element's address: keys taken from mutable fields (such as an
// identifier that scripts may change) would go stale inside the index.
template <typename T>
struct AddressHash {
  std::size_t operator()(const std::shared_ptr<T>& element) const {
    return std::hash<const void*>()(element.get());
  }
};

template <typename T>
struct MixedAddressHash {
  std::size_t operator()(const std::shared_ptr<T>& element) const {
    const std::size_t h = std::hash<const void*>()(element.get());
    return h ^ (h >> 7) ^ (h << 13);
  }
};

}  // namespace detail

template <typename T>
class ModelCollection {
 public:
  using Element = std::shared_ptr<T>;
  using Container = boost::multi_index_container<
      Element, boost::multi_index::indexed_by<
                   boost::multi_index::random_access<>,
                   boost::multi_index::hashed_non_unique<boost::multi_index::identity<Element>,
                                                         detail::AddressHash<T>>,
                   boost::multi_index::hashed_non_unique<boost::multi_index::identity<Element>,
                                                         detail::MixedAddressHash<T>>>>;
  using const_iterator = typename Container::template nth_index<0>::type::const_iterator;

  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  const Element& at(std::size_t index) const { return elements_.template get<0>().at(index); }
  const Element& operator[](std::size_t index) const { return elements_.template get<0>()[index]; }
  void push_back(Element element) { elements_.template get<0>().push_back(std::move(element)); }
  // Appends the element unless one already held has its identifier, or its name when that is
  // not empty; returns that element then (and appends nothing), else null. The fields are
  // compared as they are now, since scripts may have changed them since insertion.
  const T* insertUnique(Element element) {
    for (const Element& held : elements_.template get<0>()) {
      if (held->identifier == element->identifier ||
          (!element->name.empty() && held->name == element->name)) {
        return held.get();
      }
    }
    push_back(std::move(element));
    return nullptr;
  }
  // Removes every occurrence of the object; returns how many went.
  std::size_t remove(const T* object) {
    auto& index = elements_.template get<0>();
    std::size_t removed = 0;
    for (auto it = index.begin(); it != index.end();) {
      if (it->get() == object) {
        it = index.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  }
  void erase(std::size_t index) {
    auto& sequence = elements_.template get<0>();
    sequence.erase(sequence.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void clear() { elements_.clear(); }

  const_iterator begin() const { return elements_.template get<0>().begin(); }
  const_iterator end() const { return elements_.template get<0>().end(); }
  // The order of the second hashed index (not the insertion order).
  const typename Container::template nth_index<2>::type& hashedOrder() const {
    return elements_.template get<2>();
  }

 private:
  Container elements_;
};

}  // namespace plimo::fx::model
