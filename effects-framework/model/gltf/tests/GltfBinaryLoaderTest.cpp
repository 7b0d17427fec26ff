// The binary glTF container reader over containers made byte by byte here: good ones through a
// real file and a memory stream, and truncated, forged and malformed ones, which must fail cleanly
// without reading or allocating past what the stream holds.
#include <cstdio>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/model/gltf/GltfJsonParseException.h"
#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "wemble/json.h"

namespace plimo::model::gltf {
namespace {

using ::testing::ElementsAre;
using testing::GlbHeader;
using testing::makeGlb;
using testing::MemoryInputStream;

// Declares binary_glTF with a uri, length and type of its own, so a test can see the container's
// body displace them, and a second buffer that must stay untouched. Tests take the text's length
// as sizeof(kJson) - 1, leaving out the terminating zero.
const char kJson[] = R"({"asset": {"version": "1.0"},
  "buffers": {"binary_glTF": {"uri": "data:,", "byteLength": 4, "type": "arraybuffer"},
              "other": {"uri": "other.bin", "byteLength": 8}},
  "bufferViews": {"v": {"buffer": "binary_glTF", "byteOffset": 0}}})";

// The stream ends with this function, so the returned document is examined after its source is
// gone.
std::unique_ptr<Gltf> loadBytes(const std::string& bytes) {
  MemoryInputStream stream(bytes);
  return GltfLoader().loadBinary(stream);
}

// Gives the refusal's text, or a fixed sentence when the container loads, so a missing exception
// shows up as a readable mismatch. Exceptions of other types pass through and fail the calling
// test.
std::string messageOf(const std::string& bytes) {
  try {
    loadBytes(bytes);
  } catch (const GltfJsonLoadBinaryException& e) {
    return e.what();
  }
  return "no GltfJsonLoadBinaryException";
}

TEST(GltfBinaryLoaderTest, ReadsContentAndBodyFromAFile) {
  // None of the four bytes is zero, so building the string from a plain literal keeps them all.
  const std::string body = "\x01\x02\x03\x04";
  const std::string path = ::testing::TempDir() + "/model.glb";
  {
    // Binary mode keeps the bytes as they are, and the enclosing block closes the file, flushing
    // it, before it is opened for reading.
    std::ofstream file(path, std::ios::binary);
    file << makeGlb(kJson, body);
  }
  platform::FileInputStream stream(path);
  const auto gltf = GltfLoader().loadBinary(stream);
  std::remove(path.c_str());

  // The body replaces the JSON's buffer of that id as a whole.
  const Buffer& binary = gltf->buffers.at("binary_glTF");
  EXPECT_THAT(binary.data, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(binary.uri, "");
  EXPECT_EQ(binary.byteLength, 0);
  EXPECT_EQ(binary.type, "");
  EXPECT_EQ(gltf->buffers.at("other").uri, "other.bin");
  EXPECT_TRUE(gltf->buffers.at("other").data.empty());
  EXPECT_EQ(gltf->bufferViews.at("v").buffer, "binary_glTF");
  // The size is what remains to be read, so zero means the loader consumed the whole container.
  EXPECT_EQ(stream.size(), 0u);
}

TEST(GltfBinaryLoaderTest, AddsTheBodyBufferAndAcceptsAnEmptyBody) {
  // Neither JSON text here declares a buffer; the entry comes from the container alone, even when
  // the body has no bytes.
  auto gltf = loadBytes(makeGlb("{}", ""));
  ASSERT_EQ(gltf->buffers.count("binary_glTF"), 1u);
  EXPECT_TRUE(gltf->buffers.at("binary_glTF").data.empty());

  gltf = loadBytes(makeGlb(R"({"scene": "s"})", std::string(100, 'x')));
  EXPECT_EQ(gltf->scene, "s");
  EXPECT_EQ(gltf->buffers.at("binary_glTF").data.size(), 100u);
}

TEST(GltfBinaryLoaderTest, ContainerFaultsAreRejectedWithTheirMessages) {
  // The body of 100 bytes is the base for the size cases: one byte added reads as 101, one removed
  // as 99.
  const std::string good = makeGlb(kJson, std::string(100, 'b'));
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The header is five 4-byte fields: magic at 0, version at 4, total length at 8, content length
  // at 12 and content format at 16. The replacements below aim at these offsets.
  std::string jsonFormat = good;
  jsonFormat.replace(16, 4, "JSON");  // a glTF 2.0 file has its first chunk's type here
  std::string glTF2 = jsonFormat;
  // The explicit length 4 keeps the zero bytes, which would otherwise end the literal after its
  // first byte. This container has both a wrong version and a wrong format, and the expected
  // message shows that the version is judged first.
  glTF2.replace(4, 4, std::string("\x02\0\0\0", 4));
  // The expected body size is the total length minus 20 and minus the content length. A total of
  // 21 with 2 bytes of content falls below 20 + 2 = 22 and must be refused before that unsigned
  // subtraction could wrap round. The huge lengths must fail on the bytes really present, 2 for
  // the content and 100 for the body.
  const Case cases[] = {
      {"19 bytes", good.substr(0, 19),
       "GltfLoader::loadBinary There is not sufficient data available to read GLTF header "
       "content bytes. 19 bytes available of 20 bytes expected"},
      {"empty stream", "",
       "GltfLoader::loadBinary There is not sufficient data available to read GLTF header "
       "content bytes. 0 bytes available of 20 bytes expected"},
      {"lower-case f", makeGlb(kJson, "", GlbHeader{.magic = "glTf"}),
       "GltfLoader::loadBinary Magic is wrong"},
      {"glTF 2.0", glTF2,
       "GltfLoader::loadBinary Container version 2 is not supported: only version 1 is read"},
      {"version 1 with a content format other than JSON 0", jsonFormat,
       "GltfLoader::loadBinary Invalid gltf file format"},
      {"content longer than the stream", makeGlb("{}", "", GlbHeader{.contentLength = 30}),
       "GltfLoader::loadBinary There is not sufficient data available to read JSON content "
       "bytes. 2 bytes available of 30 bytes expected"},
      {"largest content length", makeGlb("{}", "", GlbHeader{.contentLength = 0xFFFFFFFF}),
       "GltfLoader::loadBinary There is not sufficient data available to read JSON content "
       "bytes. 2 bytes available of 4294967295 bytes expected"},
      {"one byte after the body", good + "!",
       "GltfLoader::loadBinary Binary Buffer data size mismatch. Read 101 bytes. Expected "
       "bytes 100"},
      {"body cut short", good.substr(0, good.size() - 1),
       "GltfLoader::loadBinary Binary Buffer data size mismatch. Read 99 bytes. Expected "
       "bytes 100"},
      {"forged huge length", makeGlb(kJson, std::string(100, 'b'), GlbHeader{.length = 0xFFFFFFF0}),
       "GltfLoader::loadBinary Binary Buffer data size mismatch. Read 100 bytes. Expected bytes " +
           std::to_string(0xFFFFFFF0u - 20 - (sizeof(kJson) - 1))},
      {"container version 2", makeGlb(kJson, "", GlbHeader{.version = 2}),
       "GltfLoader::loadBinary Container version 2 is not supported: only version 1 is read"},
      {"container version 0", makeGlb(kJson, "", GlbHeader{.version = 0}),
       "GltfLoader::loadBinary Container version 0 is not supported: only version 1 is read"},
      {"length below header and content", makeGlb("{}", "abc", GlbHeader{.length = 21}),
       "GltfLoader::loadBinary Container length 21 is smaller than the header and JSON content "
       "(22 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(messageOf(c.bytes), c.message);
  }
}

// A stream that hands out fewer bytes than asked, as a broken pipe or device might.
class ShortReadStream : public MemoryInputStream {
 public:
  ShortReadStream(std::string bytes, uint32_t limit)
      : MemoryInputStream(std::move(bytes)), limit_(limit) {}
  // The limit applies to each call separately and not to the stream as a whole, so a larger limit
  // lets the earlier, smaller reads through and cuts a later one.
  uint32_t read(void* buffer, uint32_t length) override {
    return MemoryInputStream::read(buffer, std::min(length, limit_));
  }

 private:
  uint32_t limit_;
};

TEST(GltfBinaryLoaderTest, ShortReadsAreReported) {
  // The body has to be longer than kJson, so that a limit equal to the JSON's length shortens the
  // body read alone.
  const std::string bytes = makeGlb(kJson, std::string(300, 'b'));
  const auto messageFor = [&](uint32_t limit) -> std::string {
    ShortReadStream stream(bytes, limit);
    try {
      GltfLoader().loadBinary(stream);
    } catch (const GltfJsonLoadBinaryException& e) {
      return e.what();
    }
    return "no exception";
  };
  // Each limit stops a different read: 10 cuts the 20-byte header, 20 passes the header and cuts
  // the JSON, and the JSON's own length passes both and cuts the body.
  EXPECT_EQ(messageFor(10),
            "GltfLoader::loadBinary Header data size mismatch. Read 10 bytes. Expected bytes 20");
  EXPECT_EQ(messageFor(20),
            "GltfLoader::loadBinary JSON data size mismatch. Read 20 bytes. "
            "Expected bytes " +
                std::to_string(sizeof(kJson) - 1));
  EXPECT_EQ(messageFor(sizeof(kJson) - 1),
            "GltfLoader::loadBinary Binary Buffer data size mismatch. Read " +
                std::to_string(sizeof(kJson) - 1) + " bytes. Expected bytes 300");
}

// The container is well formed in each case, so the error belongs to the JSON text or the document
// in it and keeps its own type instead of becoming a GltfJsonLoadBinaryException. Content of zero
// length is a parse error too, not an empty document.
TEST(GltfBinaryLoaderTest, JsonFaultsPassUnwrapped) {
  EXPECT_THROW(loadBytes(makeGlb("{\"scene\": ", "")), wemble::json::parse_error);
  EXPECT_THROW(loadBytes(makeGlb("", "")), wemble::json::parse_error);
  EXPECT_THROW(loadBytes(makeGlb(R"({"buffers": {"b": {}}})", "")), wemble::GltfJsonParseException);
  EXPECT_THROW(loadBytes(makeGlb(R"({"nodes": 5})", "")), wemble::TypeError);
}

// A later version's document is refused by its version, before its other keys can fail for
// reasons that do not say why; a document without an asset is the first version's.
TEST(GltfBinaryLoaderTest, DocumentVersionsOtherThanOneAreRefusedByName) {
  const struct {
    const char* json;
    const char* message;  // empty: loads
  } cases[] = {
      {R"({"asset": {"version": "2.0"}, "scene": 0, "nodes": [{}]})",
       "glTF version \"2.0\" is not supported: only glTF 1.0 is read"},
      {R"({"asset": {"version": "0.8"}})",
       "glTF version \"0.8\" is not supported: only glTF 1.0 is read"},
      {R"({"asset": {"version": "10"}})",
       "glTF version \"10\" is not supported: only glTF 1.0 is read"},
      {R"({"asset": {"version": "1.0"}, "scene": "s"})", ""},
      {R"({"asset": {"version": "1.0.1"}})", ""},
      {R"({"asset": {"version": 1}})", ""},
      {R"({"asset": {"version": 2}})",
       "glTF version \"2\" is not supported: only glTF 1.0 is read"},
      {R"({"scene": "s"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      loadBytes(makeGlb(c.json, ""));
      // Reached when the document loads; if a refusal was expected, the comparison fails and
      // prints the message that did not come.
      EXPECT_STREQ("", c.message);
    } catch (const wemble::GltfJsonParseException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// Every prefix of a good container, and every single-byte change of its header, fails with one of
// the reader's own errors or loads; none reads outside the bytes given.
TEST(GltfBinaryLoaderTest, TruncatedAndCorruptedContainersFailCleanly) {
  const std::string good = makeGlb(kJson, std::string(16, '\x7f'));
  // The loop stops one short of the full size, so each prefix lacks at least one byte and none may
  // load. An exception of a type not caught here escapes and fails the test.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    try {
      loadBytes(good.substr(0, n));
      ADD_FAILURE() << "a truncated container loaded";
    } catch (const GltfJsonLoadBinaryException&) {
    } catch (const wemble::json::parse_error&) {
    }
  }
  // Five values at each of 20 positions make 100 containers. Some writes repeat the byte already
  // there, so loading is allowed here, unlike above. A changed content length can cut the JSON
  // text in the middle, which is why a parse error also counts as a proper refusal.
  for (size_t at = 0; at < 20; ++at) {
    for (int value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(value);
      try {
        loadBytes(bytes);
      } catch (const GltfJsonLoadBinaryException&) {
      } catch (const wemble::json::parse_error&) {
      }
    }
  }
}

}  // namespace
}  // namespace plimo::model::gltf
