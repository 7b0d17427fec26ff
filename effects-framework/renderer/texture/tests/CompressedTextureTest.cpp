// Header validation of PKM 2.0 and PVR version 2 files, without GL: accepted files fill the
// storage and hand the buffer over; every rejected, truncated or random file leaves both the
// storage and the caller's buffer as they were and is never read past its end.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/renderer/texture/CompressedTextureStorage.h"
#include "effects-framework/renderer/texture/tests/CompressedFiles.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testfiles::pkmFile;
using testfiles::PvrFields;
using testfiles::pvrFile;

class CompressedTextureTest : public ::testing::Test {
 protected:
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  // Declared last because it refers to the two members above, which must be built before it and
  // destroyed after it.
  RenderContext context{glContext, logger};
};

TEST_F(CompressedTextureTest, PkmHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool accepted;
    uint32_t internalFormat;
  };
  std::vector<uint8_t> version1 = pkmFile(0, 4, 4);
  // Bytes 4 and 5 hold the version digits, so the tag now reads "PKM 10".
  version1[4] = '1';
  version1[5] = '0';
  std::vector<uint8_t> shortened = pkmFile(0, 4, 4);
  // Drops one byte of the 16-byte header, which leaves a file just too short to hold it.
  shortened.pop_back();
  const Case cases[] = {
      {"ETC1 header alone", pkmFile(0, 4, 4), true, 0x8D64},
      {"ETC2 RGB", pkmFile(1, 4, 4, std::vector<uint8_t>(8)), true, 0x9274},
      {"old ETC2 RGBA layout", pkmFile(2, 4, 4), false, 0},
      {"ETC2 RGBA", pkmFile(3, 4, 4, std::vector<uint8_t>(16)), true, 0x9278},
      {"ETC2 RGB with 1-bit alpha", pkmFile(4, 4, 4), true, 0x9276},
      {"format 5", pkmFile(5, 4, 4), false, 0},
      {"format -1", pkmFile(0xFFFF, 4, 4), false, 0},
      {"version 1.0", version1, false, 0},
      {"15 bytes", shortened, false, 0},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PkmTextureStorage storage(context);
    // Loading takes the caller's buffer on success, so each case works on a copy and c.file stays
    // available for comparison.
    std::vector<uint8_t> file = c.file;
    EXPECT_EQ(storage.loadFileData(file), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(storage.getInternalFormat(), c.internalFormat);
      EXPECT_EQ(storage.getDataOffset(), 16u);
      // PKM stores no payload length, so the image size is whatever follows the header: 0 for the
      // header alone, 8 for the ETC2 RGB case (24 - 16).
      EXPECT_EQ(storage.getImageSize(), c.file.size() - 16);
      EXPECT_EQ(storage.getFileData(), c.file);
      EXPECT_TRUE(file.empty());
    } else {
      EXPECT_EQ(file, c.file);
      EXPECT_TRUE(storage.getFileData().empty());
      // A refused file must not leave its dimensions behind in the storage.
      EXPECT_EQ(storage.getWidth(), 0u);
    }
  }
}

TEST_F(CompressedTextureTest, PkmSizeIsTheRealNotThePaddedOne) {
  std::vector<uint8_t> file = pkmFile(0, 60, 62);
  // The builder pads 60 x 62 to 60 x 64, where the two widths would be equal. Writing 64 into both
  // padded fields (offsets 8 and 10) makes each differ from the real size at offsets 12 and 14, so
  // reading the wrong field shows up.
  testfiles::putBigEndian16(file, 8, 64);
  testfiles::putBigEndian16(file, 10, 64);
  PkmTextureStorage storage(context);
  ASSERT_TRUE(storage.loadFileData(file));
  EXPECT_EQ(storage.getWidth(), 60u);
  EXPECT_EQ(storage.getHeight(), 62u);
  EXPECT_FALSE(storage.isPremultiplied());
}

TEST_F(CompressedTextureTest, PvrHeaders) {
  struct Case {
    const char* what;
    // Edits the valid default fields, so each case departs from an accepted file only in what it
    // changes.
    std::function<void(PvrFields&)> change;
    int64_t payloadBytes;
    bool accepted;
    uint32_t internalFormat;
  };
  const Case cases[] = {
      {"PVRTC 4 bpp with alpha", [](PvrFields&) {}, -1, true, 0x8C02},
      {"flags 13: 4 bpp without alpha", [](PvrFields& f) { f.flags = 13; }, -1, true, 0x8C00},
      {"flags 0x8018: 2 bpp with alpha", [](PvrFields& f) { f.flags = 0x8018; }, -1, true, 0x8C03},
      {"flags 12: 2 bpp", [](PvrFields& f) { f.flags = 12; }, -1, true, 0x8C01},
      {"flags 0x800D", [](PvrFields& f) { f.flags = 0x800D; }, -1, true, 0x8C02},
      {"pixel format 26", [](PvrFields& f) { f.flags = 26; }, -1, false, 0},
      {"one mipmap", [](PvrFields& f) { f.mipmaps = 1; }, -1, false, 0},
      {"two surfaces", [](PvrFields& f) { f.surfaces = 2; }, -1, false, 0},
      {"no surface count", [](PvrFields& f) { f.surfaces = 0; }, -1, true, 0x8C02},
      {"48-byte header ignores the surface count",
       [](PvrFields& f) {
         // A 48-byte header ends before the surface count at offset 48, so the 7 written there is
         // payload. The payload then spans bytes 48 to 80 of an 84-byte file and still fits.
         f.headerLength = 48;
         f.surfaces = 7;
       },
       -1, true, 0x8C02},
      {"header longer than 52", [](PvrFields& f) { f.headerLength = 53; }, -1, false, 0},
      {"wrong tag", [](PvrFields& f) { f.tag = "PVR?"; }, -1, false, 0},
      {"payload past the end", [](PvrFields&) {}, 31, false, 0},
      {"payload wraps around 32 bits", [](PvrFields& f) { f.dataLength = 0xFFFFFFF0u; }, 8, false,
       0},
      {"longer file than the payload", [](PvrFields&) {}, 40, true, 0x8C02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PvrFields fields;
    c.change(fields);
    // The payload size can differ from the length the header declares. With 31 bytes the file has
    // 83, one less than 52 + 32. In the wrap case 0xFFFFFFF0 + 52 is 36 in 32 bits, which would
    // seem to fit the 60-byte file, so the sum has to be made in 64 bits.
    const std::vector<uint8_t> original = pvrFile(fields, c.payloadBytes);
    std::vector<uint8_t> file = original;
    PvrTextureStorage storage(context);
    EXPECT_EQ(storage.loadFileData(file), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(storage.getInternalFormat(), c.internalFormat);
      EXPECT_EQ(storage.getDataOffset(), fields.headerLength);
      // Unlike PKM, the size comes from the header: the file with 40 payload bytes still reports
      // 32.
      EXPECT_EQ(storage.getImageSize(), fields.dataLength);
      EXPECT_EQ(storage.getWidth(), fields.width);
      EXPECT_EQ(storage.getFileData(), original);
      EXPECT_TRUE(file.empty());
    } else {
      EXPECT_EQ(file, original);
      EXPECT_TRUE(storage.getFileData().empty());
    }
  }
  PvrTextureStorage storage(context);
  // pvrFile never builds fewer than 52 bytes, so a file one byte short of the 48-byte header is
  // made directly.
  std::vector<uint8_t> short47(47, 0);
  EXPECT_FALSE(storage.loadFileData(short47));
}

TEST_F(CompressedTextureTest, ASecondLoadHandsTheFirstFileBack) {
  PkmTextureStorage storage(context);
  const std::vector<uint8_t> first = pkmFile(0, 4, 4, std::vector<uint8_t>(8, 1));
  const std::vector<uint8_t> second = pkmFile(1, 8, 4, std::vector<uint8_t>(16, 2));
  std::vector<uint8_t> buffer = first;
  ASSERT_TRUE(storage.loadFileData(buffer));
  // The first load emptied the buffer, so it is filled again. The second load then exchanges the
  // two files, and the caller gets the first one back.
  buffer = second;
  ASSERT_TRUE(storage.loadFileData(buffer));
  EXPECT_EQ(buffer, first);
  EXPECT_EQ(storage.getFileData(), second);
  std::vector<uint8_t> bad = {1, 2, 3};
  EXPECT_FALSE(storage.loadFileData(bad));
  EXPECT_EQ(storage.getFileData(), second);  // a failed load keeps the file
  EXPECT_EQ(storage.getWidth(), 8u);
}

// Every prefix of valid files and a few thousand random buffers, some with valid magics: the
// loaders answer without reading past the buffer (the sanitizer build checks the reads).
TEST_F(CompressedTextureTest, TruncatedAndRandomFilesAreRejectedSafely) {
  const std::vector<uint8_t> pkm = pkmFile(3, 8, 8, std::vector<uint8_t>(64, 0x5A));
  const std::vector<uint8_t> pvr = pvrFile(PvrFields{});
  // The PVR file has 84 bytes and the PKM file 80, so the last four rounds repeat the whole PKM
  // file.
  for (size_t length = 0; length <= pvr.size(); ++length) {
    // Exact-size copies, so any read past `length` is outside the allocation.
    std::vector<uint8_t> pkmPrefix(pkm.begin(), pkm.begin() + std::min(length, pkm.size()));
    std::vector<uint8_t> pvrPrefix(pvr.begin(), pvr.begin() + length);
    pkmPrefix.shrink_to_fit();
    pvrPrefix.shrink_to_fit();
    PkmTextureStorage pkmStorage(context);
    PvrTextureStorage pvrStorage(context);
    // Any PKM prefix that holds the 16-byte header is accepted, because nothing in it declares the
    // payload length. The PVR header declares 32 bytes, so only the full 84 pass.
    EXPECT_EQ(pkmStorage.loadFileData(pkmPrefix), pkmPrefix.size() >= 16) << length;
    EXPECT_EQ(pvrStorage.loadFileData(pvrPrefix), length == pvr.size()) << length;
  }
  // The fixed seed gives the same buffers on every run, so a failure can be repeated.
  std::mt19937 random(20261227);
  std::uniform_int_distribution<int> byte(0, 255);
  // Sizes up to 96 fall on both sides of the 16, 48 and 52-byte header lengths.
  std::uniform_int_distribution<size_t> size(0, 96);
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes(size(random));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    if (round % 2 == 0 && bytes.size() >= 6) std::memcpy(bytes.data(), "PKM 20", 6);
    if (round % 3 == 0 && bytes.size() >= 48) {
      std::memcpy(bytes.data() + 44, "PVR!", 4);
      // Keeps the little-endian header length within 0 to 52, so that 48 and 52 come up often
      // enough to get past the first checks. In rounds divisible by 6 this also overwrites the PKM
      // tag: 'P' is 80 and becomes 27.
      bytes[0] = static_cast<uint8_t>(bytes[0] % 53);
      bytes[1] = bytes[2] = bytes[3] = 0;
      // Clears the mipmap count, since a file with mipmaps is refused before its payload is looked
      // at.
      bytes[12] = bytes[13] = bytes[14] = bytes[15] = 0;
    }
    bytes.shrink_to_fit();
    const std::vector<uint8_t> original = bytes;
    for (int kind = 0; kind < 2; ++kind) {
      std::unique_ptr<CompressedTextureStorage> storage;
      if (kind == 0) {
        storage = std::make_unique<PkmTextureStorage>(context);
      } else {
        storage = std::make_unique<PvrTextureStorage>(context);
      }
      // A fresh copy for each loader, because an accepted file is taken out of its buffer.
      std::vector<uint8_t> file = original;
      file.shrink_to_fit();
      if (storage->loadFileData(file)) {
        // Added in 64 bits so that a huge image size cannot wrap around and pass the check.
        const uint64_t end = uint64_t{storage->getDataOffset()} + storage->getImageSize();
        EXPECT_LE(end, original.size());
        EXPECT_EQ(storage->getFileData(), original);
      } else {
        EXPECT_EQ(file, original);
      }
    }
  }
}

}  // namespace
}  // namespace plimo::renderer
