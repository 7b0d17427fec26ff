/*
 * Exercises FontFactory, which turns local and external font objects into fonts, and FontMapping,
 * which caches them and announces changes. Requests degrade in steps: the wanted font, then the
 * fallback font, then the shared empty font. The empty font also stands in for a download that is
 * still pending, so callers poll createFont again until it returns something else and pass that to
 * setFont. Fonts are told apart by name, "_fallback_" and "_empty_" being the two substitutes.
 * Real DejaVu files have to be present for these tests.
 */
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/render/FontFactory.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/platform/io/IoError.h"
#include "testing/effects/FakeServices.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

using services::IExternalAsset;

// DEJAVU_FONT_DIR overrides the usual install directory. The path is only put together here; a
// missing file shows up when it is opened.
std::string dejavu(const std::string& file) {
  const char* dir = std::getenv("DEJAVU_FONT_DIR");
  return std::string(dir != nullptr ? dir : "/usr/share/fonts/truetype/dejavu") + "/" + file;
}

// Bytes held in memory; `shortBy` makes reads come up short, `throws` fails every call, and a
// `claimed` size stands in for the true one.
class MemoryStream : public platform::IInputStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes, uint32_t shortBy = 0, bool throws = false,
                        std::optional<uint32_t> claimed = std::nullopt)
      : bytes_(std::move(bytes)), shortBy_(shortBy), throws_(throws), claimed_(claimed) {}
  bool isType(const char*) const override { return false; }
  uint32_t size() override {
    // The throws flag acts here, so a reader that asks for the size first fails before it reads a
    // byte.
    if (throws_) throw platform::FileIoError("read failed", "memory", 5);
    return claimed_.value_or(static_cast<uint32_t>(bytes_.size()));
  }
  uint32_t read(void* buffer, uint32_t length) override {
    // With 100 bytes held, a request for 100 and shortBy 10, this copies and reports 90. Copying
    // starts at the first byte each time, so the class suits readers that fetch the whole font in
    // one call.
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(bytes_.size())) - shortBy_;
    std::copy(bytes_.begin(), bytes_.begin() + n, static_cast<uint8_t*>(buffer));
    return n;
  }
  uint32_t seek(uint32_t offset) override { return offset; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t shortBy_;
  bool throws_;
  // When set, size() reports this value while read() still goes by the bytes really held.
  std::optional<uint32_t> claimed_;
};

// Serves font files from a map and the fallback font from a path. An unknown name or an empty path
// gives null, which is how a missing file looks to the factory.
class FontFiles : public IFontAssetProvider {
 public:
  std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) override {
    auto found = files.find(name);
    if (found == files.end()) return nullptr;
    return found->second();
  }
  std::shared_ptr<platform::IInputStream> openFallbackFont() override {
    return fallback.empty() ? nullptr : std::make_shared<platform::FileInputStream>(fallback);
  }
  // Stores functions rather than streams, so each opening gets a fresh stream and a test can swap
  // in a faulty one under the same name.
  std::map<std::string, std::function<std::shared_ptr<platform::IInputStream>()>> files;
  std::string fallback;
};

class FontFactoryTest : public ::testing::Test {
 protected:
  FontFactoryTest() {
    files_->files["sans.ttf"] = [] {
      return std::make_shared<platform::FileInputStream>(dejavu("DejaVuSans.ttf"));
    };
    // The bold face is used so that the fallback can be told from the regular sans.ttf by its
    // style name as well.
    files_->fallback = dejavu("DejaVuSans-Bold.ttf");
  }

  testsupport::RecordingLogger logger_;
  testsupport::SoftErrorRecorder soft_;
  std::shared_ptr<FontFiles> files_ = std::make_shared<FontFiles>();
  std::shared_ptr<fxtest::FakeAssetService> service_ = std::make_shared<fxtest::FakeAssetService>();
  // Declared after the logger, files and service because its initialiser uses all three.
  std::shared_ptr<FontFactory> factory_ = std::make_shared<FontFactory>(logger_, files_, service_);
};

TEST_F(FontFactoryTest, LocalFontsFallBackToTheFallbackFontThenToTheEmptyFont) {
  model::LocalFont font;
  font.fileName = "sans.ttf";
  auto sans = factory_->createFont(font);
  ASSERT_NE(sans, nullptr);
  EXPECT_EQ(sans->name(), "sans.ttf");
  EXPECT_STREQ(sans->face()->family_name, "DejaVu Sans");

  font.fileName = "missing.ttf";
  auto fallback = factory_->createFont(font);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name(), "_fallback_");
  EXPECT_STREQ(fallback->face()->style_name, "Bold");
  // The factory builds a new fallback font on each call; keeping a single one is left to
  // FontMapping::getDefaultFont.
  EXPECT_NE(factory_->getFallbackFont(), factory_->getFallbackFont());

  // With no fallback path either, the last resort is the empty font. It is one shared instance, so
  // comparing pointers is a valid test for it.
  files_->fallback.clear();
  auto empty = factory_->createFont(font);
  EXPECT_EQ(empty, factory_->getEmptyFont());
  EXPECT_EQ(empty->name(), "_empty_");
}

TEST_F(FontFactoryTest, UnusableFontBytesFallBackLikeAMissingFile) {
  std::vector<uint8_t> garbage(4096);
  // Gives a repeatable pattern without random numbers: the first bytes are 7, 138 and 13, the last
  // because 2 * 131 + 7 = 269 wraps to 13.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  // Confirms that the font library itself rejects these bytes, so the later fallback is caused by
  // them.
  EXPECT_EQ(scene::Font::create(scene::Font::newLibrary(), "garbage", garbage), nullptr);
  std::vector<uint8_t> real;
  {
    platform::FileInputStream stream(dejavu("DejaVuSans.ttf"));
    real.resize(stream.size());
    stream.read(real.data(), static_cast<uint32_t>(real.size()));
  }
  struct Case {
    std::string name;
    std::function<std::shared_ptr<platform::IInputStream>()> open;
  };
  // Each entry breaks one step of loading: parsing, an empty file, a read 10 bytes short, an
  // exception from size(), and a claimed size of 4294967295 bytes that must not be taken at face
  // value.
  const std::vector<Case> cases = {
      {"garbage", [&] { return std::make_shared<MemoryStream>(garbage); }},
      {"empty", [] { return std::make_shared<MemoryStream>(std::vector<uint8_t>()); }},
      {"short read", [&] { return std::make_shared<MemoryStream>(real, 10); }},
      {"io error", [&] { return std::make_shared<MemoryStream>(real, 0, true); }},
      {"claims 4 GiB", [&] { return std::make_shared<MemoryStream>(real, 0, false, 0xFFFFFFFFu); }},
  };
  for (const Case& c : cases) {
    files_->files["bad.ttf"] = c.open;
    model::LocalFont font;
    font.fileName = "bad.ttf";
    auto made = factory_->createFont(font);
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->name(), "_fallback_") << c.name;
  }
  // The control case: the same stream class with undamaged bytes loads under its own name, so the
  // fallbacks above come from the defects and not from MemoryStream.
  files_->files["whole.ttf"] = [&] { return std::make_shared<MemoryStream>(real); };
  model::LocalFont whole;
  whole.fileName = "whole.ttf";
  EXPECT_EQ(factory_->createFont(whole)->name(), "whole.ttf");
}

TEST_F(FontFactoryTest, ADownloadIsPendingThenReplacesTheEmptyFontOnce) {
  auto asset = std::make_shared<fxtest::FakeExternalAsset>();
  service_->assets["font://one"] = asset;
  model::ExternalFont font;
  font.identifier = "f1";
  font.name = "Downloaded";
  font.descriptor.uri = "font://one";
  model::ExternalFont twin = font;  // same identifier: one pending entry

  FontMapping mapping(logger_, factory_);
  int changes = 0;
  auto subscription = mapping.fontChanged.subscribe([&](const std::string& id) {
    EXPECT_EQ(id, "f1");
    ++changes;
  });
  // The empty font marks the download as pending. Pending entries are keyed by identifier, so the
  // twin object joins the first one's entry.
  EXPECT_EQ(mapping.getFont(font), factory_->getEmptyFont());
  EXPECT_EQ(mapping.getFont(twin), factory_->getEmptyFont());
  EXPECT_EQ(factory_->pendingCount(), 1u);
  EXPECT_EQ(service_->take().size(), 1u);  // asked once for both

  // One frame of the synchroniser: re-poll every font still empty.
  auto frame = [&] {
    for (const auto& [object, current] : mapping.getEntries()) {
      if (current == factory_->getEmptyFont())
        mapping.setFont(*object, factory_->createFont(*object));
    }
  };
  // The asset has not arrived, so createFont returns the empty font again, and setting the font
  // already in place raises no event.
  frame();
  EXPECT_EQ(changes, 0);
  asset->state = IExternalAsset::State::AVAILABLE;
  asset->stream = std::make_shared<platform::FileInputStream>(dejavu("DejaVuSans.ttf"));
  // The font takes the name from the model object, not from the file, and the successful load
  // removes the pending entry.
  mapping.setFont(font, factory_->createFont(font));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(mapping.getFont(font)->name(), "Downloaded");
  EXPECT_EQ(factory_->pendingCount(), 0u);
  // Setting the current font again must stay silent, so listeners are not told of a change that
  // did not happen.
  mapping.setFont(font, mapping.getFont(font));
  EXPECT_EQ(changes, 1);
}

TEST_F(FontFactoryTest, FailedUnknownOrUnusableDownloadsGiveTheFallbackFont) {
  struct Case {
    std::string name;
    // Kept as a plain integer so that a value outside the enum, such as 7, can be tried too.
    int32_t state;
    std::function<std::shared_ptr<platform::IInputStream>()> stream;
  };
  const std::vector<Case> cases = {
      {"failed", 2, nullptr},
      {"unknown state", 7, nullptr},
      {"available without stream", 1, [] { return nullptr; }},
      {"available garbage", 1,
       [] { return std::make_shared<MemoryStream>(std::vector<uint8_t>(100, 0xAB)); }},
  };
  for (const Case& c : cases) {
    auto asset = std::make_shared<fxtest::FakeExternalAsset>();
    asset->state = static_cast<IExternalAsset::State>(c.state);
    // Calling an empty std::function throws, so the cases without a stream have to be skipped
    // here.
    if (c.stream) asset->stream = c.stream();
    service_->assets["font://x"] = asset;
    model::ExternalFont font;
    // A separate identifier per case keeps one case from meeting a pending entry left under the
    // same key by another.
    font.identifier = "x-" + c.name;
    font.descriptor.uri = "font://x";
    auto made = factory_->createFont(font);
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->name(), "_fallback_") << c.name;
    // An unsuccessful download must not stay pending, or it would be polled although its result is
    // settled.
    EXPECT_EQ(factory_->pendingCount(), 0u) << c.name;
  }
  // A null asset service is allowed: external fonts then go straight to the fallback.
  FontFactory offline(logger_, files_, nullptr);
  model::ExternalFont font;
  EXPECT_EQ(offline.createFont(font)->name(), "_fallback_");
}

TEST_F(FontFactoryTest, RemovingAPendingFontDropsItsDownload) {
  service_->assets["font://one"] = std::make_shared<fxtest::FakeExternalAsset>();
  model::ExternalFont font;
  font.identifier = "f1";
  font.descriptor.uri = "font://one";
  FontMapping mapping(logger_, factory_);
  int changes = 0;
  auto subscription = mapping.fontChanged.subscribe([&](const std::string&) { ++changes; });
  // The returned font is not needed; the call is made to register the pending download.
  mapping.getFont(font);
  ASSERT_EQ(factory_->pendingCount(), 1u);
  mapping.removeFont(font);
  EXPECT_EQ(factory_->pendingCount(), 0u);
  // The single event comes from the removal, since handing out the empty font raises none.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(mapping.getEntries().empty());
}

TEST_F(FontFactoryTest, TheMappingCachesFontsAndTheDefaultFont) {
  FontMapping mapping(logger_, factory_);
  model::LocalFont font;
  font.fileName = "sans.ttf";
  auto first = mapping.getFont(font);
  EXPECT_EQ(mapping.getFont(font), first);
  EXPECT_EQ(mapping.getDefaultFont(), mapping.getDefaultFont());
  EXPECT_EQ(mapping.getDefaultFont()->name(), "_fallback_");
  // Returns the text of the InvariantException thrown by make. If nothing is thrown, the result
  // cannot match the expected message, so the check fails; other exception types pass through.
  auto message = [](auto&& make) {
    try {
      make();
    } catch (const InvariantException& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(message([&] { FontFactory(logger_, nullptr, nullptr); }),
            "Precondition violation: null assetProvider_");
  EXPECT_EQ(message([&] { FontMapping(logger_, nullptr); }),
            "Precondition violation: null provider_");
}

}  // namespace
}  // namespace plimo::fx
