/*
 * Tests the two ways a missing pointer is reported. Precondition checks and throw_if_null throw,
 * whereas a moved-from shared_ref or unique_ref only raises a soft assertion and lets execution go
 * on. SoftErrorRecorder is created before the code under test so that its count starts from zero
 * and covers every report.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/shared_ref.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo {
namespace {

struct Texture {
  int id = 7;
};

// The parameter's name becomes part of the message checked below, so renaming it breaks that test.
struct Session {
  explicit Session(std::shared_ptr<Texture> cameraTexture) { PLIMO_CHECK_NOT_NULL(cameraTexture); }
};

TEST(ErrorsTest, CheckNotNullNamesTheExpression) {
  try {
    Session session(nullptr);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null cameraTexture");
  }
  // An empty std::function counts as null too.
  std::function<void()> isChangedFn;
  EXPECT_THROW(PLIMO_CHECK_NOT_NULL(isChangedFn), InvariantException);
  EXPECT_NO_THROW(Session(std::make_shared<Texture>()));
}

TEST(ErrorsTest, ThrowIfNull) {
  testsupport::SoftErrorRecorder recorder;
  try {
    throw_if_null(std::shared_ptr<Texture>());
    FAIL() << "no exception";
  } catch (const nullptr_error& error) {
    EXPECT_STREQ(error.what(), "throw_if_null: Given unique_ptr is a nullptr.");
  }
  auto texture = std::make_shared<Texture>();
  shared_ref<Texture> ref = throw_if_null(texture);
  EXPECT_EQ(ref.get().get(), texture.get());
  // The empty pointer threw before any shared_ref was built, so no soft assertion was raised.
  EXPECT_EQ(recorder.count(), 0u);
}

TEST(ErrorsTest, MovedFromSharedRefReportsOnceBeforeAccess) {
  testsupport::SoftErrorRecorder recorder;
  shared_ref<Texture> first(std::make_shared<Texture>());
  shared_ref<Texture> second(std::move(first));
  EXPECT_EQ(second->id, 7);
  EXPECT_EQ(recorder.count(), 0u);

  // The result is kept in a reference because each further get() on the emptied ref would add
  // another report.
  const std::shared_ptr<Texture>& empty = first.get();  // NOLINT: use after move on purpose
  EXPECT_EQ(empty, nullptr);
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].file, "effects-framework/common/shared_ref");
  EXPECT_EQ(reports[0].function,
            "void plimo::shared_ref<T>::invariant_() const [with T = plimo::{anonymous}::Texture]");
  EXPECT_EQ(static_cast<int>(reports[0].severity), 2);
  EXPECT_EQ(reports[0].category, "app");
  // Only the start of the message is compared, so the line number in it may change.
  EXPECT_EQ(reports[0].message.rfind("Assert triggered on line: ", 0), 0u);
  EXPECT_NE(reports[0].message.find(", in file: effects-framework/common/shared_ref"),
            std::string::npos);
}

TEST(ErrorsTest, MovedFromUniqueRefReports) {
  testsupport::SoftErrorRecorder recorder;
  unique_ref<Texture> first(std::make_unique<Texture>());
  unique_ref<Texture> second(std::move(first));
  EXPECT_EQ(recorder.count(), 0u);
  EXPECT_EQ(first.get(), nullptr);  // NOLINT: use after move on purpose
  EXPECT_EQ(recorder.count(), 1u);
}

TEST(ErrorsTest, SoftAssertThatHoldsMakesNoCall) {
  testsupport::SoftErrorRecorder recorder;
  int after = 0;
  PLIMO_SOFT_ASSERT(1 + 1 == 2);
  PLIMO_SOFT_ASSERT(false);
  // Reaching this line shows that a failed soft assertion does not leave the function.
  after = 1;
  EXPECT_EQ(after, 1);
  EXPECT_EQ(recorder.count(), 1u);
}

}  // namespace
}  // namespace plimo
