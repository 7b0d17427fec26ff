/*
 * Implements a value that holds null, a bool, a number, a string, an array or an object in the
 * variant value_. The get functions demand the exact type, while the as functions convert through
 * to<T>() and may throw ConversionError. Element access and changes go through arrayOrThrow() and
 * objectOrThrow(), which turn a wrong type into a TypeError naming what was expected. Equality and
 * hashing are written as a pair, so a change to how one treats numbers must be matched in the
 * other.
 */
#include "wemble/dynamic.h"

#include <cmath>
#include <functional>

#include "wemble/json.h"

namespace wemble {
namespace {

std::string typeErrorText(const std::string& expected, const char* actual) {
  return "TypeError: expected dynamic type `" + expected + "', but had type `" + actual + "'";
}

std::string typeErrorText(const std::string& expected, const char* actual1, const char* actual2) {
  return "TypeError: expected dynamic types `" + expected + "', but had types `" + actual1 +
         "' and `" + actual2 + "'";
}

const char* nameOf(int type) { return dynamic::typeName(static_cast<dynamic::Type>(type)); }

constexpr const char* kConvertible = "int/double/bool/string";

// Whether a double holds exactly the integer `i`.
bool sameNumber(double d, int64_t i) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // Written as a negation so that NaN fails too, and placed first because casting a double outside
  // the int64_t range is undefined. The upper bound is exclusive, as 2^63 itself does not fit.
  if (!(d >= -kTwoTo63 && d < kTwoTo63)) return false;
  // Compares as integers, since turning `i` into a double could round it: 9007199254740993 would
  // become 9007199254740992.0 and wrongly match that double. The cast back rejects fractions: 1.5
  // truncates to 1, but 1.0 is not 1.5.
  return static_cast<int64_t>(d) == i && static_cast<double>(static_cast<int64_t>(d)) == d;
}

}  // namespace

TypeError::TypeError(const std::string& expected, int actualType)
    : std::runtime_error(typeErrorText(expected, nameOf(actualType))),
      expected_(expected),
      actual_(actualType) {}

// For two-operand failures; the text names both types, but actual_ keeps just the first.
TypeError::TypeError(const std::string& expected, int actualType1, int actualType2)
    : std::runtime_error(typeErrorText(expected, nameOf(actualType1), nameOf(actualType2))),
      expected_(expected),
      actual_(actualType1) {}

TypeError::~TypeError() = default;

std::size_t DynamicHash::operator()(const dynamic& value) const { return value.hash(); }

// Object storage.

dynamic::ObjectBox::ObjectBox() : map_(std::make_unique<ObjectMap>()) {}
// Copies the whole map, so two objects never share entries. The source must still own a map, which
// a moved-from box does not.
dynamic::ObjectBox::ObjectBox(const ObjectBox& other)
    : map_(std::make_unique<ObjectMap>(*other.map_)) {}
dynamic::ObjectBox::ObjectBox(ObjectBox&& other) noexcept : map_(std::move(other.map_)) {}
dynamic::ObjectBox& dynamic::ObjectBox::operator=(const ObjectBox& other) {
  map_ = std::make_unique<ObjectMap>(*other.map_);
  return *this;
}
dynamic::ObjectBox& dynamic::ObjectBox::operator=(ObjectBox&& other) noexcept {
  map_ = std::move(other.map_);
  return *this;
}
dynamic::ObjectBox::~ObjectBox() = default;

dynamic::ObjectMaker::ObjectMaker() { value_.emplace<OBJECT>(); }
dynamic::ObjectMaker::ObjectMaker(dynamic key, dynamic value) : ObjectMaker() {
  insert(std::move(key), std::move(value));
}
// Returns the maker itself so calls can be chained, as in object("a", 1)("b", 2). A repeated key
// replaces the earlier value.
dynamic::ObjectMaker&& dynamic::ObjectMaker::operator()(dynamic key, dynamic value) && {
  insert(std::move(key), std::move(value));
  return std::move(*this);
}

dynamic::ObjectMaker dynamic::object() { return ObjectMaker(); }
dynamic::ObjectMaker dynamic::object(dynamic key, dynamic value) {
  return ObjectMaker(std::move(key), std::move(value));
}

// Copies and moves go through a temporary: the source may live inside this value.
dynamic::dynamic(dynamic&& other) noexcept : value_(std::move(other.value_)) {
  // A moved-from ObjectBox has a null map pointer, so the source is set to null here; left as an
  // object, its next access would dereference that pointer.
  other.value_.emplace<NULLT>(nullptr);
}
dynamic& dynamic::operator=(const dynamic& other) {
  if (this != &other) {
    // In `d = d["a"]` the source is destroyed along with the old content. Copying first and
    // swapping after keeps it alive long enough, and a copy that throws leaves this value
    // unchanged.
    dynamic copy(other);
    swap(copy);
  }
  return *this;
}
dynamic& dynamic::operator=(dynamic&& other) noexcept {
  if (this != &other) {
    dynamic taken(std::move(other));
    swap(taken);
  }
  return *this;
}
dynamic::~dynamic() = default;

const char* dynamic::typeName(Type type) noexcept {
  switch (type) {
    case NULLT:
      return "null";
    case ARRAY:
      return "array";
    case BOOL:
      return "boolean";
    case DOUBLE:
      return "double";
    case INT64:
      return "int64";
    case OBJECT:
      return "object";
    case STRING:
      return "string";
  }
  // Reached for a number outside the enum, which nameOf() can produce from a plain int.
  return "unknown";
}

// Always throws, so the switches that end in it need no return value after it.
void dynamic::throwType(const char* expected) const { throw TypeError(expected, type()); }

const dynamic::Array& dynamic::arrayOrThrow(const char* expected) const {
  if (!isArray()) throwType(expected);
  return std::get<ARRAY>(value_);
}
dynamic::Array& dynamic::arrayOrThrow(const char* expected) {
  if (!isArray()) throwType(expected);
  return std::get<ARRAY>(value_);
}
const dynamic::ObjectMap& dynamic::objectOrThrow(const char* expected) const {
  if (!isObject()) throwType(expected);
  return std::get<OBJECT>(value_).map();
}
dynamic::ObjectMap& dynamic::objectOrThrow(const char* expected) {
  if (!isObject()) throwType(expected);
  return std::get<OBJECT>(value_).map();
}

// Conversions.

std::string dynamic::asString() const {
  switch (type()) {
    case STRING:
      return std::get<STRING>(value_);
    case INT64:
      return to<std::string>(std::get<INT64>(value_));
    case DOUBLE:
      return to<std::string>(std::get<DOUBLE>(value_));
    case BOOL:
      return to<std::string>(std::get<BOOL>(value_));
    default:
      throwType(kConvertible);
  }
}

// Converts without losing anything: 2.0 gives 2, while 1.5 or a double beyond the int64_t range
// throws ConversionError. Text must be a number in full. Null, arrays and objects throw TypeError.
int64_t dynamic::asInt() const {
  switch (type()) {
    case INT64:
      return std::get<INT64>(value_);
    case DOUBLE:
      return to<int64_t>(std::get<DOUBLE>(value_));
    case BOOL:
      return std::get<BOOL>(value_) ? 1 : 0;
    case STRING:
      return to<int64_t>(std::get<STRING>(value_));
    default:
      throwType(kConvertible);
  }
}

double dynamic::asDouble() const {
  switch (type()) {
    case DOUBLE:
      return std::get<DOUBLE>(value_);
    case INT64:
      // Throws for an integer that a double cannot hold exactly, such as 9007199254740993, instead
      // of rounding it.
      return to<double>(std::get<INT64>(value_));
    case BOOL:
      return std::get<BOOL>(value_) ? 1.0 : 0.0;
    case STRING:
      return to<double>(std::get<STRING>(value_));
    default:
      throwType(kConvertible);
  }
}

bool dynamic::asBool() const {
  switch (type()) {
    case BOOL:
      return std::get<BOOL>(value_);
    case INT64:
      return std::get<INT64>(value_) != 0;
    case DOUBLE:
      // NaN counts as true, because it compares unequal to zero.
      return std::get<DOUBLE>(value_) != 0.0;
    case STRING:
      return to<bool>(std::get<STRING>(value_));
    default:
      throwType(kConvertible);
  }
}

const std::string& dynamic::getString() const& {
  if (!isString()) throwType("string");
  return std::get<STRING>(value_);
}
std::string& dynamic::getString() & {
  if (!isString()) throwType("string");
  return std::get<STRING>(value_);
}
// Called on an expiring value, so the text is moved out instead of copied.
std::string dynamic::getString() && {
  if (!isString()) throwType("string");
  return std::move(std::get<STRING>(value_));
}
int64_t dynamic::getInt() const {
  if (!isInt()) throwType("int64");
  return std::get<INT64>(value_);
}
double dynamic::getDouble() const {
  if (!isDouble()) throwType("double");
  return std::get<DOUBLE>(value_);
}
bool dynamic::getBool() const {
  if (!isBool()) throwType("boolean");
  return std::get<BOOL>(value_);
}

// Member and element access.

std::size_t dynamic::arrayIndex(const dynamic& key) const {
  if (!key.isInt()) throw TypeError("int64", key.type());
  int64_t index = key.getInt();
  // Callers must have checked isArray() already; std::get throws std::bad_variant_access for
  // another type.
  const Array& array = std::get<ARRAY>(value_);
  // With 3 elements, 0 to 2 are valid. Negative indexes do not count from the end; they are
  // refused like 3 is.
  if (index < 0 || static_cast<uint64_t>(index) >= array.size()) {
    throw std::out_of_range("out of range in dynamic array: index " + std::to_string(index) +
                            ", size " + std::to_string(array.size()));
  }
  return static_cast<std::size_t>(index);
}

// On an object, a missing key is inserted with a default-constructed value, so a mere read can
// grow the map. On an array, an index past the end throws and nothing is added. Use at() or
// get_ptr() to look without inserting.
dynamic& dynamic::operator[](const dynamic& key) & {
  if (isArray()) return std::get<ARRAY>(value_)[arrayIndex(key)];
  return objectOrThrow("object/array")[key];
}

// A const value cannot gain entries, so here a missing key throws std::out_of_range.
const dynamic& dynamic::operator[](const dynamic& key) const& { return at(key); }

// *this is an lvalue inside the body, so this picks the inserting overload above, then moves the
// element out before the temporary dies.
dynamic dynamic::operator[](const dynamic& key) && { return std::move((*this)[key]); }

dynamic& dynamic::at(const dynamic& key) & {
  // The cast removes just the const added on this line, as the object itself is not const.
  return const_cast<dynamic&>(static_cast<const dynamic&>(*this).at(key));
}

const dynamic& dynamic::at(const dynamic& key) const& {
  if (isArray()) return std::get<ARRAY>(value_)[arrayIndex(key)];
  const ObjectMap& map = objectOrThrow("object/array");
  auto found = map.find(key);
  if (found == map.end()) {
    throw std::out_of_range("couldn't find key " + toJson(key) + " in dynamic object");
  }
  return found->second;
}

// Returns a copy, so the result does not depend on the lifetime of `fallback` or of this object.
dynamic dynamic::getDefault(const dynamic& key, const dynamic& fallback) const {
  const ObjectMap& map = objectOrThrow("object");
  auto found = map.find(key);
  return found == map.end() ? fallback : found->second;
}

const dynamic* dynamic::get_ptr(const dynamic& key) const {
  if (isArray()) {
    if (!key.isInt()) throw TypeError("int64", key.type());
    const Array& array = std::get<ARRAY>(value_);
    int64_t index = key.getInt();
    // An index out of range is an ordinary miss and gives null, whereas a key that is not an int64
    // is a type error and throws.
    if (index < 0 || static_cast<uint64_t>(index) >= array.size()) return nullptr;
    return &array[static_cast<std::size_t>(index)];
  }
  const ObjectMap& map = objectOrThrow("object/array");
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

dynamic* dynamic::get_ptr(const dynamic& key) {
  return const_cast<dynamic*>(static_cast<const dynamic&>(*this).get_ptr(key));
}

dynamic::const_item_iterator dynamic::find(const dynamic& key) const {
  return objectOrThrow("object").find(key);
}
dynamic::item_iterator dynamic::find(const dynamic& key) {
  return objectOrThrow("object").find(key);
}

std::size_t dynamic::count(const dynamic& key) const { return objectOrThrow("object").count(key); }

void dynamic::insert(dynamic key, dynamic value) {
  ObjectMap& map = objectOrThrow("object");
  // Overwrites the value of a key that is already present, unlike a plain map insert.
  map.insert_or_assign(std::move(key), std::move(value));
}

std::size_t dynamic::erase(const dynamic& key) { return objectOrThrow("object").erase(key); }

dynamic::iterator dynamic::erase(const_iterator position) {
  return arrayOrThrow("array").erase(position);
}

dynamic::iterator dynamic::erase(const_iterator first, const_iterator last) {
  return arrayOrThrow("array").erase(first, last);
}

void dynamic::update(const dynamic& other) {
  ObjectMap& map = objectOrThrow("object");
  const ObjectMap& source = other.objectOrThrow("object");
  // Updating an object with itself changes nothing, and returning here avoids writing to the map
  // while iterating over it.
  if (&map == &source) return;
  // On a shared key the value from `other` wins; nested objects are replaced whole, not merged.
  for (const auto& [key, value] : source) map.insert_or_assign(key, value);
}

std::size_t dynamic::size() const {
  switch (type()) {
    case ARRAY:
      return std::get<ARRAY>(value_).size();
    case OBJECT:
      return std::get<OBJECT>(value_).map().size();
    case STRING:
      return std::get<STRING>(value_).size();
    default:
      throwType("array/object/string");
  }
}

// Taking the value by copy or move first allows `a.push_back(a[0])`, since the argument no longer
// refers to storage that growth may free.
void dynamic::push_back(dynamic value) { arrayOrThrow("array").push_back(std::move(value)); }

void dynamic::resize(std::size_t size, const dynamic& fill) {
  arrayOrThrow("array").resize(size, fill);
}

void dynamic::reserve(std::size_t capacity) { arrayOrThrow("array").reserve(capacity); }

// Direct iteration is for arrays; an object throws TypeError here and is walked through items(),
// keys() or values().
dynamic::const_iterator dynamic::begin() const { return arrayOrThrow("array").begin(); }
dynamic::const_iterator dynamic::end() const { return arrayOrThrow("array").end(); }
dynamic::iterator dynamic::begin() { return arrayOrThrow("array").begin(); }
dynamic::iterator dynamic::end() { return arrayOrThrow("array").end(); }

const dynamic::ObjectMap& dynamic::items() const { return objectOrThrow("object"); }
dynamic::ObjectMap& dynamic::items() { return objectOrThrow("object"); }
dynamic::KeyRange dynamic::keys() const { return KeyRange(objectOrThrow("object")); }
dynamic::ValueRange dynamic::values() const { return ValueRange(objectOrThrow("object")); }

// Comparison, arithmetic and hashing.

bool operator==(const dynamic& a, const dynamic& b) {
  using T = dynamic::Type;
  if (a.isNumber() && b.isNumber()) {
    if (a.type() == b.type()) {
      return a.isInt() ? a.getInt() == b.getInt() : a.getDouble() == b.getDouble();
    }
    // An int64 and a double are equal when they are the same number, so 1 equals 1.0. sameNumber()
    // avoids asDouble(), which would throw for some large integers.
    return a.isInt() ? sameNumber(b.getDouble(), a.getInt())
                     : sameNumber(a.getDouble(), b.getInt());
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::NULLT:
      return true;
    case T::BOOL:
      return a.getBool() == b.getBool();
    case T::STRING:
      return a.getString() == b.getString();
    case T::ARRAY:
      return std::get<T::ARRAY>(a.value_) == std::get<T::ARRAY>(b.value_);
    case T::OBJECT: {
      const auto& left = a.items();
      const auto& right = b.items();
      // Keys are unique, so with equal sizes, finding each left entry on the right is enough to
      // prove equality. Entry order does not matter.
      if (left.size() != right.size()) return false;
      for (const auto& [key, value] : left) {
        auto found = right.find(key);
        if (found == right.end() || !(found->second == value)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

dynamic& dynamic::operator+=(const dynamic& other) {
  if (isString() && other.isString()) {
    std::get<STRING>(value_) += other.getString();
    return *this;
  }
  if (!isNumber() || !other.isNumber()) throw TypeError("numeric", type(), other.type());
  if (isInt() && other.isInt()) {
    int64_t sum = 0;
    // Signed overflow is undefined in C++, so the builtin detects it. The throw comes before
    // value_ is touched, leaving the old number in place.
    if (__builtin_add_overflow(getInt(), other.getInt(), &sum)) {
      throw ConversionError("integer overflow in dynamic addition");
    }
    value_.emplace<INT64>(sum);
  } else {
    // One double operand makes the result a double: 1 + 0.5 gives 1.5. An int64 with no exact
    // double form throws ConversionError from asDouble(). The sum is computed before emplace
    // replaces the value, so adding a value to itself works.
    value_.emplace<DOUBLE>(asDouble() + other.asDouble());
  }
  return *this;
}

std::size_t dynamic::hash() const {
  auto mix = [](std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  };
  switch (type()) {
    case NULLT:
      return 0;
    case BOOL:
      return std::hash<bool>()(getBool());
    case INT64:
      return std::hash<int64_t>()(getInt());
    case DOUBLE: {
      // Equal numbers hash alike: a whole double hashes as its integer.
      double d = getDouble();
      constexpr double kTwoTo63 = 9223372036854775808.0;
      // The range test must precede the cast, which is undefined beyond int64_t. 2.0 hashes as 2
      // and -0.0 as 0, as equality requires, while 1.5, infinities and NaN go on to the double
      // hash.
      if (d >= -kTwoTo63 && d < kTwoTo63 && std::trunc(d) == d) {
        return std::hash<int64_t>()(static_cast<int64_t>(d));
      }
      return std::hash<double>()(d);
    }
    case STRING:
      return std::hash<std::string>()(getString());
    case ARRAY: {
      std::size_t seed = 0x51ed27;
      // Each step feeds on the previous seed, so element order affects the result, just as it does
      // in array equality.
      for (const dynamic& element : std::get<ARRAY>(value_)) seed = mix(seed, element.hash());
      return seed;
    }
    case OBJECT:
      // An object has no hash, and neither does an array containing one, because the recursion
      // above reaches this throw.
      throwType("hashable value (not object)");
  }
  return 0;
}

std::ostream& operator<<(std::ostream& out, const dynamic& value) { return out << toJson(value); }

}  // namespace wemble
