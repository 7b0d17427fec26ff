/*
 * Converts glTF JSON into plain model objects and back. Each constructor takes one JSON object and
 * fills its members through the helpers in `json`, which all go through `lookup`; each `toDynamic`
 * builds a JSON object from the members, with containers calling their parts' `toDynamic` in turn.
 * A missing optional key leaves the member's default, a missing required key throws
 * GltfJsonParseException, and a value of an unusable kind throws TypeError. Objects refer to each
 * other by string ids, which are copied as they are and not checked against the dictionaries here.
 */
#include "effects-framework/model/gltf/Gltf.h"

#include <limits>
#include <utility>

#include "effects-framework/model/gltf/GltfJson.h"
#include "effects-framework/model/gltf/GltfJsonParseException.h"
#include "wemble/Conv.h"
#include "wemble/Format.h"
#include "wemble/json.h"

namespace wemble {
GltfJsonParseException::~GltfJsonParseException() = default;
}  // namespace wemble

namespace plimo::model::gltf {

using wemble::dynamic;

namespace json {

namespace {

constexpr const char* kScalarKinds = "int/double/bool/string";

// The message carries the whole enclosing object as JSON, since the key alone would not tell which
// of many accessors or buffers is at fault.
[[noreturn]] void throwMissing(const char* key, const dynamic& object) {
  throw wemble::GltfJsonParseException(wemble::format(
      "glTF parsePropery error. Required property doesn't exist. Property name: {} \n {}", key,
      wemble::toJson(object)));
}

}  // namespace

// An explicit null counts as missing, so `"name": null` keeps the default and a null required key
// throws. The result points into `object` and is valid only while that object lives unchanged.
const dynamic* lookup(const char* key, const dynamic& object, bool required) {
  const auto& members = object.items();
  auto it = members.find(dynamic(key));
  if (it == members.end() || it->second.isNull()) {
    if (required) throwMissing(key, object);
    return nullptr;
  }
  return &it->second;
}

// Scalars of other kinds are accepted as text, so a version written as a number is read too. True
// becomes "1" and false "0"; null, arrays and objects throw.
std::string toText(const dynamic& value) {
  switch (value.type()) {
    case dynamic::STRING:
      return value.getString();
    case dynamic::BOOL:
      return value.getBool() ? "1" : "0";
    case dynamic::INT64:
    case dynamic::DOUBLE:
      return value.asString();
    default:
      throw wemble::TypeError(kScalarKinds, value.type());
  }
}

int32_t toInt32(const dynamic& value) { return wemble::to<int32_t>(value.asInt()); }

bool toFlag(const dynamic& value) { return value.asBool(); }

// Integers and strings go through double first, so 1, 1.0 and "1" all end in the same
// double-to-float step. Booleans give 1 or 0.
float toSingle(const dynamic& value) {
  switch (value.type()) {
    case dynamic::DOUBLE:
      return wemble::to<float>(value.getDouble());
    case dynamic::INT64:
      return wemble::to<float>(wemble::to<double>(value.getInt()));
    case dynamic::BOOL:
      return value.getBool() ? 1.0f : 0.0f;
    case dynamic::STRING:
      return wemble::to<float>(wemble::to<double>(value.getString()));
    default:
      throw wemble::TypeError(kScalarKinds, value.type());
  }
}

// The member is assigned only when a value was found. The other read helpers work the same way,
// which is why the constructors need no code for defaults.
void readString(const char* key, std::string& member, const dynamic& object, bool required) {
  if (const dynamic* value = lookup(key, object, required)) member = toText(*value);
}

void readOptionalString(const char* key, std::string& member, const dynamic& object) {
  readString(key, member, object, false);
}

void readInt(const char* key, int32_t& member, const dynamic& object, bool required) {
  if (const dynamic* value = lookup(key, object, required)) member = toInt32(*value);
}

// A list that is present replaces the member's previous content; nothing is appended.
void readStrings(const char* key, wemble::zxvector<std::string>& member, const dynamic& object) {
  if (const dynamic* value = lookup(key, object, false)) member = readList(*value, toText);
}

void readFloats(const char* key, wemble::zxvector<float>& member, const dynamic& object) {
  if (const dynamic* value = lookup(key, object, false)) member = readList(*value, toSingle);
}

// An empty object is accepted as an empty list: `{}` returns null, meaning no elements, while `[]`
// returns the array itself. An object with members throws, as does a scalar or a null.
const dynamic* listElements(const dynamic& value) {
  if (value.isArray()) return &value;
  if (value.isObject()) {
    if (!value.empty()) throw wemble::TypeError("array", value.type());
    return nullptr;
  }
  throw wemble::TypeError("object or array", value.type());
}

}  // namespace json

namespace {

// Widening to double keeps the float's exact value, so a 0.1 that was read as float is written as
// roughly 0.10000000149.
dynamic floatsToDynamic(const wemble::zxvector<float>& values) {
  dynamic out = dynamic::array();
  for (float v : values) out.push_back(static_cast<double>(v));
  return out;
}

dynamic stringsToDynamic(const wemble::zxvector<std::string>& values) {
  dynamic out = dynamic::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

// Entries are visited in the unordered map's order, which is unspecified, so do not rely on the
// order of insertion.
template <class T>
dynamic dictionaryToDynamic(const std::unordered_map<std::string, T>& map) {
  dynamic out = dynamic::object();
  for (const auto& [id, value] : map) out.insert(id, value.toDynamic());
  return out;
}

}  // namespace

// Keys are read in this order and the first required one that is missing throws, so an accessor
// lacking both `bufferView` and `count` is reported for `bufferView`. An exception here means that
// no Accessor comes into being.
Accessor::Accessor(const dynamic& json) {
  json::readString("bufferView", bufferView, json, true);
  json::readInt("byteOffset", byteOffset, json, true);
  json::readInt("byteStride", byteStride, json, false);
  json::readInt("componentType", componentType, json, true);
  json::readInt("count", count, json, true);
  json::readString("type", type, json, true);
  json::readOptionalString("name", name, json);
  json::readFloats("max", max, json);
  json::readFloats("min", min, json);
}

dynamic Accessor::toDynamic() const {
  return dynamic::object("bufferView", bufferView)("byteOffset", byteOffset)(
      "byteStride", byteStride)("componentType", componentType)("count", count)(
      "max", floatsToDynamic(max))("min", floatsToDynamic(min))("type", type);
}

AssetProfile::AssetProfile(const dynamic& json) {
  json::readOptionalString("api", api, json);
  json::readOptionalString("version", version, json);
}

dynamic AssetProfile::toDynamic() const { return dynamic::object("api", api)("version", version); }

Asset::Asset(const dynamic& json) {
  json::readOptionalString("copyright", copyright, json);
  json::readOptionalString("generator", generator, json);
  // Flags have no read helper of their own, so lookup and conversion are spelled out; without the
  // key the default stays.
  if (const dynamic* value = json::lookup("premultipliedAlpha", json, false)) {
    premultipliedAlpha = json::toFlag(*value);
  }
  json::readString("version", version, json, true);
  // A profile that is present replaces the default one as a whole, and its own keys are both
  // optional, so `"profile": {}` is valid.
  if (const dynamic* value = json::lookup("profile", json, false)) {
    profile = AssetProfile(*value);
  }
}

dynamic Asset::toDynamic() const {
  return dynamic::object("copyright", copyright)("generator", generator)(
      "premultipliedAlpha", premultipliedAlpha)("profile", profile.toDynamic())("version", version);
}

Buffer::Buffer(const dynamic& json) {
  json::readOptionalString("name", name, json);
  json::readString("uri", uri, json, true);
  json::readInt("byteLength", byteLength, json, false);
  json::readOptionalString("type", type, json);
}

dynamic Buffer::toDynamic() const {
  dynamic out = dynamic::object("byteLength", byteLength)("type", type);
  // An empty uri is left out of the object instead of being written as an empty string.
  if (!uri.empty()) out.insert("uri", uri);
  return out;
}

BufferView::BufferView(const dynamic& json) {
  json::readOptionalString("name", name, json);
  json::readString("buffer", buffer, json, true);
  json::readInt("byteOffset", byteOffset, json, true);
  json::readInt("byteLength", byteLength, json, false);
  json::readInt("target", target, json, false);
}

dynamic BufferView::toDynamic() const {
  return dynamic::object("buffer", buffer)("byteLength", byteLength)("byteOffset", byteOffset)(
      "target", target);
}

// `attributes` maps a semantic to an accessor id: `{"POSITION": "acc1"}` gives one entry from
// POSITION to acc1. A primitive must name a material, but may lack indices.
MeshPrimitive::MeshPrimitive(const dynamic& json) {
  if (const dynamic* value = json::lookup("attributes", json, false)) {
    attributes = json::readDictionary<std::string>(*value, json::toText);
  }
  json::readOptionalString("indices", indices, json);
  json::readString("material", material, json, true);
  json::readInt("mode", mode, json, false);
}

dynamic MeshPrimitive::toDynamic() const {
  dynamic names = dynamic::object();
  for (const auto& [semantic, accessor] : attributes) names.insert(semantic, accessor);
  return dynamic::object("attributes", std::move(names))("indices", indices)("material", material)(
      "mode", mode);
}

// Without `primitives` the mesh is valid and keeps its default list. One bad primitive, such as
// one with no material, throws out of the whole mesh.
Mesh::Mesh(const dynamic& json) {
  json::readOptionalString("name", name, json);
  if (const dynamic* value = json::lookup("primitives", json, false)) {
    primitives = json::readList(*value, [](const dynamic& v) { return MeshPrimitive(v); });
  }
}

dynamic Mesh::toDynamic() const {
  dynamic list = dynamic::array();
  // The primitives are seen here as Property, so MeshPrimitive's own output is reached through
  // virtual dispatch.
  for (const Property& primitive : primitives) list.push_back(primitive.toDynamic());
  return dynamic::object("primitives", std::move(list));
}

// No key is required, so `{}` is a valid node. The lengths of the matrix, rotation, scale and
// translation lists are not checked here; code that indexes into them must check first.
Node::Node(const dynamic& json) {
  json::readStrings("children", children, json);
  json::readOptionalString("jointName", jointName, json);
  json::readFloats("matrix", matrix, json);
  json::readStrings("meshes", meshes, json);
  json::readFloats("rotation", rotation, json);
  json::readFloats("scale", scale, json);
  json::readFloats("translation", translation, json);
  json::readStrings("skeletons", skeletons, json);
  json::readOptionalString("skin", skin, json);
  json::readOptionalString("name", name, json);
}

dynamic Node::toDynamic() const {
  return dynamic::object("camera", camera)("children", stringsToDynamic(children))(
      "jointName", jointName)("matrix", floatsToDynamic(matrix))(
      "meshes", stringsToDynamic(meshes))("rotation", floatsToDynamic(rotation))(
      "scale", floatsToDynamic(scale))("skeletons", stringsToDynamic(skeletons))("skin", skin)(
      "translation", floatsToDynamic(translation));
}

Scene::Scene(const dynamic& json) {
  json::readStrings("nodes", nodes, json);
  json::readOptionalString("name", name, json);
}

dynamic Scene::toDynamic() const { return dynamic::object("nodes", stringsToDynamic(nodes)); }

dynamic Skin::toDynamic() const {
  return dynamic::object("bindShapeMatrix", floatsToDynamic(bindShapeMatrix))(
      "inverseBindMatrices", inverseBindMatrices)("jointNames", stringsToDynamic(jointNames));
}

// `scene` is written as an id, while the dictionaries are written out in full, keyed by the ids
// that the other objects use to refer to their entries.
dynamic Gltf::toDynamic() const {
  return dynamic::object("scene", scene)("asset", asset.toDynamic())(
      "extensionsUsed", stringsToDynamic(extensionsUsed))(
      "accessors", dictionaryToDynamic(accessors))("bufferViews", dictionaryToDynamic(bufferViews))(
      "buffers", dictionaryToDynamic(buffers))("meshes", dictionaryToDynamic(meshes))(
      "nodes", dictionaryToDynamic(nodes))("scenes", dictionaryToDynamic(scenes));
}

}  // namespace plimo::model::gltf
