// The runtime's hash map for map fields: an open table of short lists that become ordered trees
// when they grow long, on the owning message's arena when it has one, with iterators that stay
// usable while the table grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "messageruntime/arena.h"

namespace morrin {
namespace protobuf {

template <typename Key, typename T>
class Map;

namespace internal {

class MapTestPeer;

// 32-bit MurmurHash2 of `length` bytes, blocks read little-endian.
uint32_t MurmurHash2(const void* data, int length, uint32_t seed);

// The key hashes of map fields.
template <typename Key>
struct MapHash;

template <>
struct MapHash<int32_t> {
  size_t operator()(int32_t key) const { return static_cast<uint32_t>(key); }
};
template <>
struct MapHash<uint32_t> {
  size_t operator()(uint32_t key) const { return key; }
};
template <>
struct MapHash<bool> {
  size_t operator()(bool key) const { return key ? 1 : 0; }
};
template <>
struct MapHash<int64_t> {
  size_t operator()(int64_t key) const { return MurmurHash2(&key, sizeof(key), sizeof(key)); }
};
template <>
struct MapHash<uint64_t> {
  size_t operator()(uint64_t key) const { return MurmurHash2(&key, sizeof(key), sizeof(key)); }
};
// Bytes up to the first zero byte; equality still compares all of them.
template <>
struct MapHash<std::string> {
  size_t operator()(const std::string& key) const {
    uint32_t h = 0;
    for (const char* p = key.c_str(); *p != 0; ++p) h = 5 * h + static_cast<unsigned char>(*p);
    return h;
  }
};

}  // namespace internal

template <typename Key, typename T>
struct MapPair {
  explicit MapPair(const Key& key) : first(key), second() {}
  MapPair(const Key& key, const T& value) : first(key), second(value) {}
  const Key first;
  T second;
};

template <typename Key, typename T>
class Map {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = MapPair<Key, T>;
  using size_type = size_t;

 private:
  static constexpr size_t kMinBuckets = 8;
  static constexpr size_t kMaxListLength = 8;

  struct Node {
    Key key;
    value_type* element;
    Node* next;
  };
  struct NodeLess {
    bool operator()(const Node* a, const Node* b) const { return std::less<Key>()(a->key, b->key); }
  };
  using Tree = std::set<Node*, NodeLess>;

  class InnerMap {
   public:
    explicit InnerMap(Arena* arena)
        : num_elements_(0),
          num_buckets_(kMinBuckets),
          seed_(static_cast<size_t>(reinterpret_cast<uintptr_t>(this))),
          index_of_first_non_null_(kMinBuckets),
          table_(CreateTable(kMinBuckets, arena)),
          arena_(arena) {}

    // On an arena the keys, elements and trees have clean-ups of their own, which may have run
    // already: nothing here touches them.
    ~InnerMap() {
      if (arena_ != nullptr) return;
      Clear();
      delete[] table_;
    }

    size_t BucketOf(const Key& key) const {
      return (internal::MapHash<Key>()(key) + seed_) & (num_buckets_ - 1);
    }

    bool IsTree(size_t b) const { return table_[b] != nullptr && table_[b] == table_[b ^ 1]; }

    // (node or null, bucket)
    std::pair<Node*, size_t> Find(const Key& key) const {
      const size_t b = BucketOf(key);
      if (table_[b] == nullptr) return {nullptr, b};
      if (IsTree(b)) {
        Node probe{key, nullptr, nullptr};
        Tree* tree = static_cast<Tree*>(table_[b]);
        auto it = tree->find(&probe);
        return {it == tree->end() ? nullptr : *it, b};
      }
      for (Node* node = static_cast<Node*>(table_[b]); node != nullptr; node = node->next) {
        if (node->key == key) return {node, b};
      }
      return {nullptr, b};
    }

    // The node of `key`, inserted when absent.
    Node* FindOrInsert(const Key& key) {
      std::pair<Node*, size_t> found = Find(key);
      if (found.first != nullptr) return found.first;
      if (ResizeIfLoadIsOutOfRange(num_elements_ + 1)) found = Find(key);
      Node* node = NewNode(key);
      InsertUnique(found.second, node);
      ++num_elements_;
      return node;
    }

    void Erase(Node* node, size_t b) {
      b = Revalidate(node, b);
      if (IsTree(b)) {
        Tree* tree = static_cast<Tree*>(table_[b]);
        tree->erase(node);
        b &= ~static_cast<size_t>(1);
        if (tree->empty()) {
          DestroyTree(tree);
          table_[b] = table_[b + 1] = nullptr;
        }
      } else {
        Node** link = reinterpret_cast<Node**>(&table_[b]);
        while (*link != node) link = &(*link)->next;
        *link = node->next;
      }
      DestroyNode(node);
      --num_elements_;
      if (b == index_of_first_non_null_) {
        while (index_of_first_non_null_ < num_buckets_ &&
               table_[index_of_first_non_null_] == nullptr) {
          ++index_of_first_non_null_;
        }
      }
    }

    void Clear() {
      for (size_t b = 0; b < num_buckets_; ++b) {
        if (table_[b] == nullptr) continue;
        if (IsTree(b)) {
          Tree* tree = static_cast<Tree*>(table_[b]);
          table_[b] = table_[b + 1] = nullptr;
          for (Node* node : *tree) DestroyNode(node);
          DestroyTree(tree);
          ++b;
        } else {
          Node* node = static_cast<Node*>(table_[b]);
          table_[b] = nullptr;
          while (node != nullptr) {
            Node* next = node->next;
            DestroyNode(node);
            node = next;
          }
        }
      }
      num_elements_ = 0;
      index_of_first_non_null_ = num_buckets_;
    }

    // The bucket that holds `node` now: the old index masked to the table size when the node
    // is still there, else found again by key.
    size_t Revalidate(Node* node, size_t b) const {
      b &= num_buckets_ - 1;
      if (table_[b] != nullptr) {
        if (IsTree(b)) {
          Tree* tree = static_cast<Tree*>(table_[b]);
          auto it = tree->find(node);
          if (it != tree->end() && *it == node) return b;
        } else {
          for (Node* n = static_cast<Node*>(table_[b]); n != nullptr; n = n->next) {
            if (n == node) return b;
          }
        }
      }
      return Find(node->key).second;
    }

    // The first node at or after bucket `b`, with its bucket; null at the end.
    std::pair<Node*, size_t> FirstFrom(size_t b) const {
      for (; b < num_buckets_; ++b) {
        if (table_[b] == nullptr) continue;
        if (IsTree(b)) return {*static_cast<Tree*>(table_[b])->begin(), b};
        return {static_cast<Node*>(table_[b]), b};
      }
      return {nullptr, num_buckets_};
    }

    // Tree nodes have no next node, so a next node means a list.
    std::pair<Node*, size_t> Next(Node* node, size_t b) const {
      if (node->next != nullptr) return {node->next, b};
      b = Revalidate(node, b);
      if (IsTree(b)) {
        Tree* tree = static_cast<Tree*>(table_[b]);
        auto it = tree->upper_bound(node);
        if (it != tree->end()) return {*it, b};
        return FirstFrom((b | 1) + 1);
      }
      return FirstFrom(b + 1);
    }

    size_t num_elements_;
    size_t num_buckets_;
    size_t seed_;
    size_t index_of_first_non_null_;
    void** table_;
    Arena* arena_;

   private:
    static void** CreateTable(size_t n, Arena* arena) {
      void** table = arena == nullptr
                         ? new void*[n]
                         : static_cast<void**>(arena->AllocateAligned(n * sizeof(void*)));
      std::memset(table, 0, n * sizeof(void*));
      return table;
    }

    bool ResizeIfLoadIsOutOfRange(size_t n) {
      const size_t hi = num_buckets_ * 12 / 16;
      if (n >= hi) {
        if (num_buckets_ <= (size_t{1} << 27)) {
          Resize(num_buckets_ * 2);
          return true;
        }
      } else if (n <= num_buckets_ * 12 / 64 && num_buckets_ > kMinBuckets) {
        size_t shift = 1;
        while ((n * 5 / 4 + 1) << shift < hi) ++shift;
        size_t target = num_buckets_ >> shift;
        if (target < kMinBuckets) target = kMinBuckets;
        if (target != num_buckets_) {
          Resize(target);
          return true;
        }
      }
      return false;
    }

    void Resize(size_t count) {
      void** old = table_;
      const size_t old_count = num_buckets_;
      const size_t start = index_of_first_non_null_;
      table_ = CreateTable(count, arena_);
      num_buckets_ = count;
      index_of_first_non_null_ = count;
      for (size_t b = start; b < old_count; ++b) {
        if (old[b] == nullptr) continue;
        if (old[b] == old[b ^ 1]) {
          Tree* tree = static_cast<Tree*>(old[b]);
          for (Node* node : *tree) InsertUnique(BucketOf(node->key), node);
          DestroyTree(tree);
          ++b;
        } else {
          Node* node = static_cast<Node*>(old[b]);
          while (node != nullptr) {
            Node* next = node->next;
            InsertUnique(BucketOf(node->key), node);
            node = next;
          }
        }
      }
      if (arena_ == nullptr) delete[] old;
    }

    void InsertUnique(size_t b, Node* node) {
      if (table_[b] == nullptr) {
        node->next = nullptr;
        table_[b] = node;
      } else if (!IsTree(b)) {
        size_t length = 0;
        for (Node* n = static_cast<Node*>(table_[b]); n != nullptr; n = n->next) ++length;
        if (length < kMaxListLength) {
          node->next = static_cast<Node*>(table_[b]);
          table_[b] = node;
        } else {
          ConvertToTree(b);
          node->next = nullptr;
          static_cast<Tree*>(table_[b])->insert(node);
          b &= ~static_cast<size_t>(1);
        }
      } else {
        node->next = nullptr;
        static_cast<Tree*>(table_[b])->insert(node);
        b &= ~static_cast<size_t>(1);
      }
      if (b < index_of_first_non_null_) index_of_first_non_null_ = b;
    }

    // Both lists of the pair holding `b` into one tree that both entries point to.
    void ConvertToTree(size_t b) {
      Tree* tree = arena_ == nullptr ? new Tree : Arena::Create<Tree>(arena_);
      const size_t even = b & ~static_cast<size_t>(1);
      for (size_t i = even; i <= even + 1; ++i) {
        Node* node = static_cast<Node*>(table_[i]);
        while (node != nullptr) {
          Node* next = node->next;
          node->next = nullptr;
          tree->insert(node);
          node = next;
        }
      }
      table_[even] = table_[even + 1] = tree;
    }

    // A tree on the arena stays there, emptied, until the arena goes.
    void DestroyTree(Tree* tree) {
      if (arena_ == nullptr) {
        delete tree;
      } else {
        tree->clear();
      }
    }

    static void DestroyKey(void* node) { static_cast<Node*>(node)->key.~Key(); }

    Node* NewNode(const Key& key) {
      if (arena_ == nullptr) return new Node{key, nullptr, nullptr};
      void* memory = arena_->AllocateAlignedAndAddCleanup(sizeof(Node), &DestroyKey);
      return new (memory) Node{key, nullptr, nullptr};
    }

    // On an arena the key and element live until the arena goes: their clean-ups are registered.
    void DestroyNode(Node* node) {
      if (arena_ != nullptr) return;
      delete node->element;
      delete node;
    }
  };

 public:
  template <typename Value, typename NodePtr, typename MapPtr>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    Iterator() = default;
    Iterator(NodePtr node, MapPtr map, size_t bucket) : node_(node), map_(map), bucket_(bucket) {}
    template <typename V, typename N, typename M>
    Iterator(const Iterator<V, N, M>& other)  // NOLINT(runtime/explicit): iterator to const
        : node_(other.node_), map_(other.map_), bucket_(other.bucket_) {}

    reference operator*() const { return *node_->element; }
    pointer operator->() const { return node_->element; }
    Iterator& operator++() {
      std::pair<Node*, size_t> next = map_->Next(node_, bucket_);
      node_ = next.first;
      bucket_ = next.second;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.node_ == b.node_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.node_ != b.node_; }

   private:
    template <typename V, typename N, typename M>
    friend class Iterator;
    friend class Map;
    NodePtr node_ = nullptr;
    MapPtr map_ = nullptr;
    size_t bucket_ = 0;
  };
  using iterator = Iterator<value_type, Node*, InnerMap*>;
  using const_iterator = Iterator<const value_type, Node*, const InnerMap*>;

  Map() : Map(nullptr) {}
  explicit Map(Arena* arena) : arena_(arena), elements_(NewInner(arena)) {}
  Map(const Map& other) : Map(nullptr) { insert(other.begin(), other.end()); }
  Map& operator=(const Map& other) {
    if (this != &other) {
      clear();
      insert(other.begin(), other.end());
    }
    return *this;
  }
  // A map on an arena goes with the arena.
  ~Map() {
    if (arena_ != nullptr) return;
    clear();
    delete elements_;
  }

  Arena* GetArena() const { return arena_; }
  size_type size() const { return elements_->num_elements_; }
  bool empty() const { return size() == 0; }

  iterator begin() {
    std::pair<Node*, size_t> first = elements_->FirstFrom(elements_->index_of_first_non_null_);
    return iterator(first.first, elements_, first.second);
  }
  iterator end() { return iterator(nullptr, elements_, 0); }
  const_iterator begin() const {
    std::pair<Node*, size_t> first = elements_->FirstFrom(elements_->index_of_first_non_null_);
    return const_iterator(first.first, elements_, first.second);
  }
  const_iterator end() const { return const_iterator(nullptr, elements_, 0); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  T& operator[](const Key& key) {
    Node* node = elements_->FindOrInsert(key);
    if (node->element == nullptr) node->element = NewElement(key);
    return node->element->second;
  }

  iterator find(const Key& key) {
    std::pair<Node*, size_t> found = elements_->Find(key);
    return iterator(found.first, elements_, found.second);
  }
  const_iterator find(const Key& key) const {
    std::pair<Node*, size_t> found = elements_->Find(key);
    return const_iterator(found.first, elements_, found.second);
  }
  size_type count(const Key& key) const { return elements_->Find(key).first != nullptr ? 1 : 0; }
  bool contains(const Key& key) const { return count(key) != 0; }

  // Inserts the pair when the key is absent; false with the existing element otherwise.
  std::pair<iterator, bool> insert(const value_type& value) {
    if (contains(value.first)) return {find(value.first), false};
    (*this)[value.first] = value.second;
    return {find(value.first), true};
  }
  template <typename InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) {
      if (!contains(first->first)) (*this)[first->first] = first->second;
    }
  }

  size_type erase(const Key& key) {
    iterator it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator position) {
    iterator next = position;
    ++next;
    elements_->Erase(position.node_, position.bucket_);
    return next;
  }

  void clear() {
    for (iterator it = begin(); it != end();) it = erase(it);
  }

  void swap(Map& other) {
    if (arena_ == other.arena_) {
      std::swap(elements_, other.elements_);
    } else {
      Map copy = *this;
      *this = other;
      other = copy;
    }
  }

 private:
  friend class internal::MapTestPeer;

  static InnerMap* NewInner(Arena* arena) {
    return arena == nullptr ? new InnerMap(nullptr) : Arena::Create<InnerMap>(arena, arena);
  }
  value_type* NewElement(const Key& key) {
    return arena_ == nullptr ? new value_type(key) : Arena::Create<value_type>(arena_, key);
  }

  Arena* arena_;
  InnerMap* elements_;
};

}  // namespace protobuf
}  // namespace morrin
