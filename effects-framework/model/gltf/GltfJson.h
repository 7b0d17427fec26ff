// The glTF reader's conversions from JSON values to member types, shared by the document classes'
// constructors and the document loader. A key whose value is null counts as absent.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "wemble/dynamic.h"
#include "wemble/zxvector.h"

namespace plimo::model::gltf::json {

// The member `key` of `object`, or null when absent or null. Throws wemble::TypeError when
// `object` is not an object, and wemble::GltfJsonParseException when `required` and absent.
const wemble::dynamic* lookup(const char* key, const wemble::dynamic& object, bool required);

// Scalars as member types; wemble::TypeError for arrays, objects and null,
// wemble::ConversionError for values out of range or not whole where an integer is wanted.
std::string toText(const wemble::dynamic& value);
int32_t toInt32(const wemble::dynamic& value);
bool toFlag(const wemble::dynamic& value);
float toSingle(const wemble::dynamic& value);

void readString(const char* key, std::string& member, const wemble::dynamic& object, bool required);
void readOptionalString(const char* key, std::string& member, const wemble::dynamic& object);
void readInt(const char* key, int32_t& member, const wemble::dynamic& object, bool required);
void readStrings(const char* key, wemble::zxvector<std::string>& member,
                 const wemble::dynamic& object);
void readFloats(const char* key, wemble::zxvector<float>& member, const wemble::dynamic& object);

// The array to read a sequence from; null for an empty object (an empty sequence).
const wemble::dynamic* listElements(const wemble::dynamic& value);

template <class Convert>
auto readList(const wemble::dynamic& value, Convert convert) {
  wemble::zxvector<decltype(convert(value))> out;
  if (const wemble::dynamic* array = listElements(value)) {
    out.reserve(array->size());
    for (const auto& element : *array) out.push_back(convert(element));
  }
  return out;
}

// An object of id to value, or an array of [id, value] pairs and {id: value} objects; a repeated
// id keeps its first entry.
template <class T, class Convert>
std::unordered_map<std::string, T> readDictionary(const wemble::dynamic& value, Convert convert) {
  std::unordered_map<std::string, T> out;
  if (value.isObject()) {
    for (const auto& [id, member] : value.items()) out.emplace(toText(id), convert(member));
  } else if (value.isArray()) {
    for (const auto& pair : value) {
      if (pair.isArray() && pair.size() == 2) {
        std::string id = toText(pair[0]);
        if (out.count(id) == 0) out.emplace(std::move(id), convert(pair[1]));
      } else if (pair.isObject() && pair.size() == 1) {
        const auto& [id, member] = *pair.items().begin();
        std::string key = toText(id);
        if (out.count(key) == 0) out.emplace(std::move(key), convert(member));
      } else {
        throw wemble::TypeError("array (size 2) or object (size 1)", pair.type());
      }
    }
  } else {
    throw wemble::TypeError("object or array", value.type());
  }
  return out;
}

template <class T>
std::unordered_map<std::string, T> readDictionary(const wemble::dynamic& value) {
  return readDictionary<T>(value, [](const wemble::dynamic& v) { return T(v); });
}

}  // namespace plimo::model::gltf::json
