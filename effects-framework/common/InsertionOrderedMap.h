// A map that iterates in the order its keys were first inserted, with hashed lookup: for
// tables whose order is part of what they show (the members of a script class in the order
// they were registered).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plimo {

template <typename Key, typename Value>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Like std::unordered_map::emplace: a key present already keeps its value and its place.
  template <typename K, typename... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    Key owned(std::forward<K>(key));
    const auto found = index_.find(owned);
    if (found != index_.end()) return {entries_.begin() + found->second, false};
    index_.emplace(owned, entries_.size());
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(owned)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return {entries_.end() - 1, true};
  }

  iterator find(const Key& key) {
    const auto found = index_.find(key);
    return found == index_.end() ? entries_.end() : entries_.begin() + found->second;
  }
  const_iterator find(const Key& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? entries_.end() : entries_.begin() + found->second;
  }
  size_t count(const Key& key) const { return index_.count(key); }
  // Throws std::out_of_range for a missing key.
  const Value& at(const Key& key) const {
    const auto found = index_.find(key);
    if (found == index_.end()) throw std::out_of_range("InsertionOrderedMap::at");
    return entries_[found->second].second;
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<value_type> entries_;
  std::unordered_map<Key, size_t> index_;
};

}  // namespace plimo
