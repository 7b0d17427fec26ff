/*
 * Turns glTF JSON, alone or inside a binary container, into a Gltf document. The binary path
 * checks the header, reads the JSON content, hands it to loadJson and then attaches the remaining
 * bytes to the finished document as one more buffer. loadJson checks the asset version before it
 * converts the dictionaries, so both paths refuse a later document the same way. A fault leaves by
 * exception and drops the half-built document.
 */
#include "effects-framework/model/gltf/GltfLoader.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "effects-framework/model/gltf/GltfJson.h"
#include "effects-framework/model/gltf/GltfJsonParseException.h"
#include "wemble/Format.h"
#include "wemble/StringPiece.h"
#include "wemble/json.h"

namespace plimo::model::gltf {

using wemble::dynamic;

GltfJsonLoadBinaryException::~GltfJsonLoadBinaryException() = default;

namespace {

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kContainerVersion = 1;

// The casts come before the shifts because a uint8_t promotes to signed int, where moving a byte
// of 128 or more up by 24 bits would overflow. Bytes 20, 1, 0, 0 give 20 + 256 = 276 on a host of
// either byte order.
uint32_t readLittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

template <class... Args>
[[noreturn]] void fail(const char* format, const Args&... args) {
  throw GltfJsonLoadBinaryException(std::string("GltfLoader::loadBinary ") +
                                    wemble::format(format, args...));
}

template <class Map>
void readDictionaryKey(const char* key, Map& member, const dynamic& json) {
  using T = typename Map::mapped_type;
  // An absent or null key leaves the member as it was, which is empty in a new document. The map's
  // mapped type picks the class whose JSON constructor converts the entries.
  if (const dynamic* value = json::lookup(key, json, false)) {
    member = json::readDictionary<T>(*value);
  }
}

// Accepts "1" and "1.x" (a number 1 reads as "1"): the reader knows only the first version's
// document layout.
void checkVersion(const std::string& version) {
  // rfind at position 0 tests the prefix alone: "1.0.1" passes, "2.0" fails, and "10" fails too
  // because the dot belongs to the prefix.
  if (version == "1" || version.rfind("1.", 0) == 0) return;
  throw wemble::GltfJsonParseException(
      wemble::format("glTF version \"{}\" is not supported: only glTF 1.0 is read", version));
}

}  // namespace

std::unique_ptr<Gltf> GltfLoader::loadJson(const dynamic& json) const {
  auto gltf = std::make_unique<Gltf>();
  // The version comes first: a later version's document differs in shape, and its type errors
  // would not say why it is refused.
  if (const dynamic* value = json::lookup("asset", json, false)) {
    gltf->asset = Asset(*value);
    // Without an asset object this check is skipped and Asset's default version, "1.0", stands.
    checkVersion(gltf->asset.version);
  }
  json::readOptionalString("scene", gltf->scene, json);
  json::readStrings("extensionsUsed", gltf->extensionsUsed, json);
  readDictionaryKey("accessors", gltf->accessors, json);
  readDictionaryKey("bufferViews", gltf->bufferViews, json);
  readDictionaryKey("buffers", gltf->buffers, json);
  readDictionaryKey("meshes", gltf->meshes, json);
  readDictionaryKey("nodes", gltf->nodes, json);
  readDictionaryKey("scenes", gltf->scenes, json);
  return gltf;
}

std::unique_ptr<Gltf> GltfLoader::loadBinary(platform::IInputStream& stream) const {
  const uint32_t available = stream.size();
  if (available < kHeaderSize) {
    fail(
        "There is not sufficient data available to read GLTF header content bytes. {} bytes "
        "available of {} bytes expected",
        available, kHeaderSize);
  }
  uint8_t header[kHeaderSize];
  const uint32_t headerRead = stream.read(header, kHeaderSize);
  if (headerRead != kHeaderSize) {
    fail("Header data size mismatch. Read {} bytes. Expected bytes {}", headerRead, kHeaderSize);
  }
  if (std::memcmp(header, "glTF", 4) != 0) fail("Magic is wrong");
  const uint32_t length = readLittleEndian32(header + 8);
  const uint32_t contentLength = readLittleEndian32(header + 12);
  const uint32_t contentFormat = readLittleEndian32(header + 16);
  // The version first: a later container lays out its header differently, so its other fields
  // mean nothing here.
  const uint32_t version = readLittleEndian32(header + 4);
  if (version != kContainerVersion) {
    fail("Container version {} is not supported: only version {} is read", version,
         kContainerVersion);
  }
  if (contentFormat != 0) fail("Invalid gltf file format");

  stream.seek(kHeaderSize);
  // Checked before allocating, so a forged length cannot ask for more memory than the stream has.
  const uint32_t contentAvailable = stream.size();
  if (contentAvailable < contentLength) {
    fail(
        "There is not sufficient data available to read JSON content bytes. {} bytes available "
        "of {} bytes expected",
        contentAvailable, contentLength);
  }
  std::vector<char> content(contentLength);
  // Empty content skips the read, since data() of an empty vector may be null.
  const uint32_t contentRead = contentLength == 0 ? 0 : stream.read(content.data(), contentLength);
  if (contentRead != contentLength) {
    fail("JSON data size mismatch. Read {} bytes. Expected bytes {}", contentRead, contentLength);
  }
  // The header's total length must cover header and content, or the body length is meaningless.
  if (static_cast<uint64_t>(length) < static_cast<uint64_t>(kHeaderSize) + contentLength) {
    fail("Container length {} is smaller than the header and JSON content ({} bytes)", length,
         static_cast<uint64_t>(kHeaderSize) + contentLength);
  }

  std::unique_ptr<Gltf> gltf =
      loadJson(wemble::parseJson(wemble::StringPiece(content.data(), content.size())));

  // The check above, made in 64 bits, proves that this 32-bit sum cannot wrap and the difference
  // cannot go below zero. With length 1000 and contentLength 300 the body is 1000 - 320 = 680
  // bytes and starts at offset 320.
  const uint32_t bodyLength = length - (contentLength + kHeaderSize);
  stream.seek(kHeaderSize + contentLength);
  const uint32_t bodyAvailable = stream.size();
  // The match must be exact: bytes after the declared end are refused as well as a short body.
  if (bodyAvailable != bodyLength) {
    fail("Binary Buffer data size mismatch. Read {} bytes. Expected bytes {}", bodyAvailable,
         bodyLength);
  }
  Buffer body;
  body.data.resize(bodyLength);
  const uint32_t bodyRead = bodyLength == 0 ? 0 : stream.read(body.data.data(), bodyAvailable);
  if (bodyRead != bodyLength) {
    fail("Binary Buffer data size mismatch. Read {} bytes. Expected bytes {}", bodyRead,
         bodyLength);
  }
  // Replaces a buffer that the JSON declared under the same id, its uri and byteLength included.
  // The body's size is data.size(), as byteLength keeps its default of 0.
  gltf->buffers[kBinaryBufferId] = std::move(body);
  return gltf;
}

}  // namespace plimo::model::gltf
