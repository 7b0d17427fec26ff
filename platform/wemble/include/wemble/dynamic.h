// A dynamically typed JSON value: null, bool, 64-bit integer, double, string, array or object.
// Objects are hash maps from value to value (their iteration order is the map's own); arrays
// are vectors. Access of the wrong kind throws TypeError; failed conversions ConversionError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "wemble/Conv.h"
#include "wemble/StringPiece.h"
#include "wemble/WembleExport.h"

namespace wemble {

class dynamic;

// A value of a kind that an operation does not take.
class WEMBLE_EXPORT TypeError : public std::runtime_error {
 public:
  TypeError(const std::string& expected, int actualType);
  TypeError(const std::string& expected, int actualType1, int actualType2);
  ~TypeError() override;

  // The kind (or kinds) the operation wanted, e.g. "object" or "int/double/bool/string".
  const std::string& expected() const noexcept { return expected_; }
  // The kind that it got (the first operand's for binary operations).
  int actualType() const noexcept { return actual_; }

 private:
  std::string expected_;
  int actual_;
};

struct WEMBLE_EXPORT DynamicHash {
  std::size_t operator()(const dynamic& value) const;
};

class WEMBLE_EXPORT dynamic {
 public:
  enum Type { NULLT, ARRAY, BOOL, DOUBLE, INT64, OBJECT, STRING };

  using Array = std::vector<dynamic>;
  using ObjectMap = std::unordered_map<dynamic, dynamic, DynamicHash>;
  using iterator = Array::iterator;
  using const_iterator = Array::const_iterator;
  using item_iterator = ObjectMap::iterator;
  using const_item_iterator = ObjectMap::const_iterator;

  // Builds an object: dynamic::object("a", 1)("b", true).
  class ObjectMaker;

  dynamic() noexcept = default;
  dynamic(std::nullptr_t) noexcept {}                                         // NOLINT
  dynamic(bool value) noexcept : value_(std::in_place_index<BOOL>, value) {}  // NOLINT
  template <class T, std::enable_if_t<detail::conv::kIsInteger<T>, int> = 0>
  dynamic(T value)  // NOLINT: numbers convert implicitly
      : value_(std::in_place_index<INT64>, detail::conv::integerFromInteger<int64_t>(value)) {}
  template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  dynamic(T value) noexcept  // NOLINT
      : value_(std::in_place_index<DOUBLE>, static_cast<double>(value)) {}
  dynamic(const char* text) : value_(std::in_place_index<STRING>, text) {}  // NOLINT
  dynamic(std::string text) noexcept                                        // NOLINT
      : value_(std::in_place_index<STRING>, std::move(text)) {}
  dynamic(StringPiece text) : value_(std::in_place_index<STRING>, text.str()) {}  // NOLINT
  dynamic(std::string_view text)                                                  // NOLINT
      : value_(std::in_place_index<STRING>, std::string(text)) {}
  dynamic(Array array) noexcept  // NOLINT
      : value_(std::in_place_index<ARRAY>, std::move(array)) {}

  dynamic(const dynamic& other) = default;
  dynamic(dynamic&& other) noexcept;
  dynamic& operator=(const dynamic& other);
  dynamic& operator=(dynamic&& other) noexcept;
  ~dynamic();

  // An array of the given values.
  template <class... Values>
  static dynamic array(Values&&... values) {
    Array elements;
    elements.reserve(sizeof...(Values));
    (elements.emplace_back(std::forward<Values>(values)), ...);
    return dynamic(std::move(elements));
  }
  // An empty object, or one member to start a chain of them.
  static ObjectMaker object();
  static ObjectMaker object(dynamic key, dynamic value);

  // Kinds.
  Type type() const noexcept { return static_cast<Type>(value_.index()); }
  const char* typeName() const noexcept { return typeName(type()); }
  static const char* typeName(Type type) noexcept;
  bool isNull() const noexcept { return type() == NULLT; }
  bool isArray() const noexcept { return type() == ARRAY; }
  bool isBool() const noexcept { return type() == BOOL; }
  bool isDouble() const noexcept { return type() == DOUBLE; }
  bool isInt() const noexcept { return type() == INT64; }
  bool isObject() const noexcept { return type() == OBJECT; }
  bool isString() const noexcept { return type() == STRING; }
  bool isNumber() const noexcept { return isInt() || isDouble(); }

  // Conversions: strings, numbers and bools convert between each other; other kinds throw
  // TypeError ("int/double/bool/string"); inexact or unparsable values ConversionError.
  std::string asString() const;
  int64_t asInt() const;
  double asDouble() const;
  bool asBool() const;

  // Exact accessors: the value of this kind, else TypeError.
  const std::string& getString() const&;
  std::string& getString() &;
  std::string getString() &&;
  int64_t getInt() const;
  double getDouble() const;
  bool getBool() const;

  // Members and elements. On an object the key is a member key; on an array an integer index.
  // Inserting access: a missing object member is added as null; not an object/array throws.
  dynamic& operator[](const dynamic& key) &;
  const dynamic& operator[](const dynamic& key) const&;
  dynamic operator[](const dynamic& key) &&;
  // Strict access: a missing member or index throws std::out_of_range.
  dynamic& at(const dynamic& key) &;
  const dynamic& at(const dynamic& key) const&;
  // A copy of the member, or `fallback` when missing; the object is unchanged.
  dynamic getDefault(const dynamic& key, const dynamic& fallback = dynamic()) const;
  // The member or null; never adds.
  const dynamic* get_ptr(const dynamic& key) const;
  dynamic* get_ptr(const dynamic& key);
  // items().end() when missing.
  const_item_iterator find(const dynamic& key) const;
  item_iterator find(const dynamic& key);
  std::size_t count(const dynamic& key) const;

  // Sets a member, replacing any value there.
  void insert(dynamic key, dynamic value);
  // Removes a member; returns how many were removed (0 or 1).
  std::size_t erase(const dynamic& key);
  // Removes array elements.
  iterator erase(const_iterator position);
  iterator erase(const_iterator first, const_iterator last);
  // Adds or replaces every member of `other` (both objects).
  void update(const dynamic& other);

  // Elements of an array, members of a string/array/object.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  void push_back(dynamic value);
  void resize(std::size_t size, const dynamic& fill = dynamic());
  void reserve(std::size_t capacity);

  // Array iteration.
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  // Object iteration, over (key, value) pairs, keys only or values only.
  const ObjectMap& items() const;
  ObjectMap& items();
  template <bool kKeys>
  class MemberRange;
  using KeyRange = MemberRange<true>;
  using ValueRange = MemberRange<false>;
  KeyRange keys() const;
  ValueRange values() const;

  // JSON equality: numbers compare by value (1 == 1.0), objects by their members.
  friend WEMBLE_EXPORT bool operator==(const dynamic& a, const dynamic& b);
  friend bool operator!=(const dynamic& a, const dynamic& b) { return !(a == b); }

  // Concatenation of two strings, else numeric addition (TypeError "numeric" for others).
  dynamic& operator+=(const dynamic& other);
  friend dynamic operator+(dynamic a, const dynamic& b) { return a += b; }

  std::size_t hash() const;
  void swap(dynamic& other) noexcept { value_.swap(other.value_); }

 private:
  // Deep-copying owner of an object's map; the map type is complete only after this class.
  class ObjectBox {
   public:
    ObjectBox();
    ObjectBox(const ObjectBox& other);
    ObjectBox(ObjectBox&& other) noexcept;
    ObjectBox& operator=(const ObjectBox& other);
    ObjectBox& operator=(ObjectBox&& other) noexcept;
    ~ObjectBox();
    ObjectMap& map() const { return *map_; }

   private:
    std::unique_ptr<ObjectMap> map_;
  };

  [[noreturn]] void throwType(const char* expected) const;
  const Array& arrayOrThrow(const char* expected) const;
  Array& arrayOrThrow(const char* expected);
  const ObjectMap& objectOrThrow(const char* expected) const;
  ObjectMap& objectOrThrow(const char* expected);
  std::size_t arrayIndex(const dynamic& key) const;

  std::variant<std::nullptr_t, Array, bool, double, int64_t, ObjectBox, std::string> value_;
};

// An object value that takes further members by call: dynamic::object("a", 1)("b", 2).
class WEMBLE_EXPORT dynamic::ObjectMaker : public dynamic {
 public:
  ObjectMaker();
  ObjectMaker(dynamic key, dynamic value);
  ObjectMaker&& operator()(dynamic key, dynamic value) &&;
};

// Keys or values of an object, in the map's order.
template <bool kKeys>
class dynamic::MemberRange {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = dynamic;
    using difference_type = std::ptrdiff_t;
    using pointer = const dynamic*;
    using reference = const dynamic&;
    explicit const_iterator(ObjectMap::const_iterator it) : it_(it) {}
    reference operator*() const {
      if constexpr (kKeys) {
        return it_->first;
      } else {
        return it_->second;
      }
    }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }
    bool operator!=(const const_iterator& other) const { return it_ != other.it_; }

   private:
    ObjectMap::const_iterator it_;
  };
  explicit MemberRange(const ObjectMap& map) : map_(&map) {}
  const_iterator begin() const { return const_iterator(map_->begin()); }
  const_iterator end() const { return const_iterator(map_->end()); }

 private:
  const ObjectMap* map_;
};

// The compact JSON text of the value (see json.h).
WEMBLE_EXPORT std::ostream& operator<<(std::ostream& out, const dynamic& value);

inline void swap(dynamic& a, dynamic& b) noexcept { a.swap(b); }

}  // namespace wemble

template <>
struct std::hash<wemble::dynamic> {
  std::size_t operator()(const wemble::dynamic& value) const { return value.hash(); }
};
