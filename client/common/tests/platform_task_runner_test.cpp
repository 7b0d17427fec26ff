/*
 * Checks that a task runner passes closures on to a platform delegate instead of running them
 * itself, and what becomes of closures that can no longer run. The delegate runs what it was given
 * only on RunExecuted, so a test decides what happens between posting and running. A weak pointer
 * to a value owned by the closure shows when a dropped closure has been destroyed.
 */
#include "client/common/platform_task_runner.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/filesync/recording_platform_delegate.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/tests/platform_task_runner_test";

class PlatformTaskRunnerTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::RecordingPlatformDelegate> delegate_ =
      std::make_shared<testing::RecordingPlatformDelegate>();
  // Must stay between the other two: it is built from delegate_, and runner_ is built from it.
  std::shared_ptr<BlockingIoRunnerHolder> environment_ =
      std::make_shared<BlockingIoRunnerHolder>(delegate_, nullptr);
  std::shared_ptr<PlatformTaskRunner> runner_ =
      PlatformTaskRunner::Create(nullptr, environment_, delegate_.get());
};

TEST_F(PlatformTaskRunnerTest, HandsEveryClosureWithItsDelayToTheDelegate) {
  std::string ran;
  runner_->PostDelayedTask(250, [&] { ran += "delayed "; });
  runner_->PostTask(Location("Post", kLogPath, 1), [&] { ran += "traced"; });
  EXPECT_TRUE(ran.empty());  // never inline
  EXPECT_EQ(delegate_->RunExecuted(), (std::vector<uint32_t>{250, 0}));
  EXPECT_EQ(ran, "delayed traced");
}

TEST_F(PlatformTaskRunnerTest, ShutdownDropsTracedTasksThatHaveNotRun) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  runner_->PostTask(Location("Post", kLogPath, 1), [&ran, held = std::move(held)] { ran = true; });
  runner_->Shutdown();
  runner_->PostTask(Location("Post", kLogPath, 2), [&ran] { ran = true; });
  delegate_->RunExecuted();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST_F(PlatformTaskRunnerTest, PostsAfterThePlatformEnvironmentIsGoneAreDropped) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  // This has to be the last strong reference, so the runner itself must not keep the environment
  // alive.
  environment_.reset();
  runner_->PostDelayedTask(0, [held = std::move(held)] {});
  EXPECT_EQ(delegate_->executed_count(), 0u);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace brannic
