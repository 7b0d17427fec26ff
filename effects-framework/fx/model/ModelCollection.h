// ModelCollection: the ordered, shared collections of an effect document (children of scene and
// planar objects, the document's prefabs, textures, materials, layers, sounds and fonts). Walks
// go in insertion order; the lookup by identifier iterates the hashed index. The document reader
// inserts through insertUnique, which keeps the first of two equal non-empty identifiers or
// equal non-empty names, through a string index so that a document's thousands of textures read
// in linear time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>

namespace plimo::fx::model {

namespace detail {

// The hashed index keys on the element's address: keys taken from mutable fields (such as an
// identifier that scripts may change) would go stale inside the index.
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
                                                         detail::MixedAddressHash<T>>>>;
  using const_iterator = typename Container::template nth_index<0>::type::const_iterator;

  ModelCollection() = default;
  // A copy shares the elements; its key index is rebuilt when it is first needed.
  ModelCollection(const ModelCollection& other) : elements_(other.elements_), keysFresh_(false) {}
  ModelCollection& operator=(const ModelCollection& other) {
    elements_ = other.elements_;
    byIdentifier_.clear();
    byName_.clear();
    keysFresh_ = false;
    return *this;
  }
  ModelCollection(ModelCollection&&) = default;
  ModelCollection& operator=(ModelCollection&&) = default;

  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  const Element& at(std::size_t index) const { return elements_.template get<0>().at(index); }
  const Element& operator[](std::size_t index) const { return elements_.template get<0>()[index]; }
  void push_back(Element element) {
    keysFresh_ = false;
    elements_.template get<0>().push_back(std::move(element));
  }
  // Appends the element unless one already held has its identifier or its name, each when not
  // empty; returns the first such element then (and appends nothing), else null. The key index
  // reads the fields when an element comes in; every hit is checked against the fields as they
  // are now, and a stale hit or any other change to the collection rebuilds the index from them.
  // Requires: no held element is renamed between two calls without another change in between
  // (the document reader, its one caller, runs no script while it fills a collection).
  const T* insertUnique(Element element) {
    if (!keysFresh_) rebuildKeys();
    Found found = findHeld(*element);
    if (found.stale) {
      rebuildKeys();
      found = findHeld(*element);
    }
    if (found.held != nullptr) return found.held;
    const std::size_t position = size();
    if (!element->identifier.empty()) byIdentifier_.emplace(element->identifier, position);
    if (!element->name.empty()) byName_.emplace(element->name, position);
    elements_.template get<0>().push_back(std::move(element));
    return nullptr;
  }
  // Removes every occurrence of the object; returns how many went.
  std::size_t remove(const T* object) {
    keysFresh_ = false;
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
    keysFresh_ = false;
    auto& sequence = elements_.template get<0>();
    sequence.erase(sequence.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void clear() {
    keysFresh_ = false;
    elements_.clear();
  }

  const_iterator begin() const { return elements_.template get<0>().begin(); }
  const_iterator end() const { return elements_.template get<0>().end(); }
  // The order of the second hashed index (not the insertion order).
  const typename Container::template nth_index<1>::type& hashedOrder() const {
    return elements_.template get<1>();
  }

 private:
  struct Found {
    const T* held;
    // A key names an element whose field no longer holds it.
    bool stale;
  };

  // The first held element that has `element`'s non-empty identifier or non-empty name.
  Found findHeld(const T& element) const {
    std::size_t first = size();
    const auto look = [&](const std::unordered_map<std::string, std::size_t>& keys,
                          const std::string& key, std::string T::*field) {
      if (key.empty()) return true;
      const auto found = keys.find(key);
      if (found == keys.end()) return true;
      if ((*this)[found->second].get()->*field != key) return false;
      first = std::min(first, found->second);
      return true;
    };
    if (!look(byIdentifier_, element.identifier, &T::identifier) ||
        !look(byName_, element.name, &T::name)) {
      return {nullptr, true};
    }
    return {first < size() ? (*this)[first].get() : nullptr, false};
  }
  void rebuildKeys() {
    byIdentifier_.clear();
    byName_.clear();
    for (std::size_t i = 0; i < size(); ++i) {
      const T& held = *(*this)[i];
      if (!held.identifier.empty()) byIdentifier_.emplace(held.identifier, i);
      if (!held.name.empty()) byName_.emplace(held.name, i);
    }
    keysFresh_ = true;
  }

  Container elements_;
  // Positions of the first element with each non-empty identifier and name.
  std::unordered_map<std::string, std::size_t> byIdentifier_;
  std::unordered_map<std::string, std::size_t> byName_;
  bool keysFresh_ = true;
};

}  // namespace plimo::fx::model
