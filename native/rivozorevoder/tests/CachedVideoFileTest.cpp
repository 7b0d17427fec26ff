// Which files a played video may delete: only regular files inside the cache folder.
#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "native/rivozorevoder/services/video/CachedVideoFile.h"
#include "testing/files/TempDir.h"

namespace plimo::services::android {
namespace {

namespace fs = std::filesystem;

// Lays out a temporary root holding cache and cache/sub, so a test can place files both within the
// cache folder and beside it.
class CachedVideoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(cache());
    fs::create_directory(cache() + "/sub");
  }
  std::string cache() const { return root_ + "/cache"; }
  std::string make(const std::string& path) {
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(path) << "video";
    return path;
  }
  // Must be declared before root_, which is initialised from its path.
  testsupport::TempDir folder_{"videocache"};
  std::string root_ = folder_.path();
};

TEST_F(CachedVideoFileTest, OnlyRegularFilesInsideTheCacheFolderGo) {
  const std::string inside = make(cache() + "/sub/a.mp4");
  const std::string outside = make(root_ + "/app.db");
  fs::create_symlink(outside, cache() + "/link.mp4");

  struct Case {
    std::string path;
    bool removed;
    std::string survivor;
  };
  // The cases share the same files, so the one that deletes a.mp4 comes last. A ".." alone is no
  // reason to refuse: sub/../sub/a.mp4 still lands inside the cache, cache/../app.db does not. An
  // empty survivor means there is no file to look for.
  for (const Case& c :
       {Case{outside, false, outside}, Case{cache() + "/../app.db", false, outside},
        Case{cache() + "/link.mp4", false, outside},
        Case{cache() + "/sub", false, cache() + "/sub"}, Case{cache(), false, cache()},
        Case{cache() + "/missing.mp4", false, ""}, Case{cache() + "/sub/../sub/a.mp4", true, ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(removeCachedVideoFile(cache(), c.path), c.removed);
    if (!c.survivor.empty()) {
      EXPECT_TRUE(fs::exists(c.survivor));
    }
  }
  EXPECT_FALSE(fs::exists(inside));
}

TEST_F(CachedVideoFileTest, NoCacheFolderDeletesNothing) {
  const std::string inside = make(cache() + "/a.mp4");
  EXPECT_FALSE(removeCachedVideoFile("", inside));
  EXPECT_FALSE(removeCachedVideoFile(cache(), ""));
  EXPECT_FALSE(removeCachedVideoFile(root_ + "/nowhere", inside));
  EXPECT_TRUE(fs::exists(inside));
  // A cache folder reached through a link is the folder it names.
  fs::create_symlink(cache(), root_ + "/cachelink");
  // The file's path spells the real folder and the first argument spells the link, so comparing
  // the two texts alone would refuse this.
  EXPECT_TRUE(removeCachedVideoFile(root_ + "/cachelink", inside));
}

}  // namespace
}  // namespace plimo::services::android
