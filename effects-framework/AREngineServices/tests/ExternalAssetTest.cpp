/*
 * Checks that an asset starts pending and that complete and fail set its state even after an
 * earlier answer, the first answer silently and a later one with a soft error besides. Streams are
 * compared by pointer, so the asset must hand out the very object it was given. The last test maps
 * file names to media types through a table of paths.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/ExternalAsset.h"
#include "effects-framework/platform/io/MemoryInputStream.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::services {
namespace {

using State = IExternalAsset::State;

// An empty string means getStream() did not throw, so a test can compare the message in one line.
std::string streamError(ExternalAsset& asset) {
  try {
    asset.getStream();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

std::shared_ptr<platform::IInputStream> streamOf(const char* text) {
  return std::make_shared<platform::MemoryInputStream>(std::string(text));
}

TEST(ExternalAssetTest, StatesStreamsAndLateAnswers) {
  testsupport::SoftErrorRecorder softErrors;
  auto type = std::make_shared<MediaType>("image/*");
  ExternalAsset asset(type);
  EXPECT_EQ(asset.getState(), State::PENDING);
  EXPECT_EQ(asset.getMediaType(), type);
  EXPECT_EQ(streamError(asset), "Downloadable assed not available");

  auto first = streamOf("one");
  asset.complete(first);
  EXPECT_EQ(asset.getState(), State::AVAILABLE);
  EXPECT_EQ(asset.getStream(), first);
  EXPECT_EQ(softErrors.count(), 0u);

  // A second answer reports and still takes effect.
  auto second = streamOf("two");
  asset.complete(second);
  EXPECT_EQ(asset.getStream(), second);
  asset.fail();
  EXPECT_EQ(asset.getState(), State::FAILED);
  EXPECT_EQ(streamError(asset), "Downloadable assed not available");
  ASSERT_EQ(softErrors.count(), 2u);
  const auto reports = softErrors.reports();
  EXPECT_EQ(reports[0].file, "effects-framework/AREngineServices/ExternalAsset");
  EXPECT_EQ(reports[0].category, "app");
  // rfind from position 0 tests only the prefix, which leaves the line number in the message free
  // to change.
  EXPECT_EQ(reports[0].message.rfind("Assert triggered on line: ", 0), 0u);
  EXPECT_NE(reports[0].function.find("ExternalAsset::complete"), std::string::npos);
  EXPECT_NE(reports[1].function.find("ExternalAsset::fail"), std::string::npos);
  // complete and fail report from different lines, so a report can be traced to its method.
  EXPECT_NE(reports[0].line, reports[1].line);
}

TEST(ExternalAssetTest, FailedAssetCompletedLateBecomesAvailable) {
  testsupport::SoftErrorRecorder softErrors;
  ExternalAsset asset(std::make_shared<MediaType>("video/*"));
  asset.fail();
  EXPECT_EQ(asset.getState(), State::FAILED);
  EXPECT_EQ(softErrors.count(), 0u);
  auto stream = streamOf("late");
  asset.complete(stream);
  EXPECT_EQ(asset.getState(), State::AVAILABLE);
  EXPECT_EQ(asset.getStream(), stream);
  EXPECT_EQ(softErrors.count(), 1u);
}

TEST(ExternalAssetTest, MediaTypeByFileName) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"clip.mov", "video/*"},
      {"movie.MP4", "video/*"},
      {"Photo.Jpeg", "image/*"},
      {"a.jpg", "image/*"},
      {"a.png?size=2", "image/*"},
      {"x.mov?y.png", "video/*"},
      {"a.png?b?c", "*/*"},
      {"archive.zip", "*/*"},
      {".MOV", "video/*"},
      {"MOV", "*/*"},
      {"ABCD", "*/*"},
      {"", "*/*"},
      {"https://h/x.PNG", "image/*"},
      {"photo.png.txt", "*/*"},
      {"?", "*/*"},
  };
  // The ending decides, in upper or lower case, and needs its dot: ".MOV" is a video but "MOV" is
  // not. With one question mark the part before it counts, so "x.mov?y.png" is a video, while
  // "a.png?b?c" gets the wildcard type.
  for (const auto& c : cases) {
    std::shared_ptr<MediaType> type = mediaTypeForPath(c.path);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->get(), c.type) << c.path;
  }
}

}  // namespace
}  // namespace plimo::services
