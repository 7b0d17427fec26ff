/*
 * Runs scripts against the global "faces" list, whose content comes from a shared future held by
 * the fixture. A test sets a frame by replacing that future, then evaluates expressions and
 * compares numbers, text or the error reported. The list is installed once, so it must look the
 * future up again whenever a script uses it.
 */
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/FacesApi.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using scripting::legacy::FaceList;
using ::testing::HasSubstr;
using tracking::FaceVO;

class FacesApiTest : public ScriptingTest {
 protected:
  FacesApiTest() {
    // The deferred task yields an empty list when first asked. The API receives the address of
    // faces_, so later frames are assigned to this same member.
    faces_ = std::async(std::launch::deferred, [] { return std::vector<FaceVO>(); }).share();
    scripting::legacy::installFaces(*context_, &faces_);
  }

  void setFrame(std::vector<FaceVO> faces) {
    std::promise<std::vector<FaceVO>> ready;
    // The value is set before the future is shared, so a script reading the list never waits.
    ready.set_value(std::move(faces));
    faces_ = ready.get_future().share();
  }

  std::string failure(const std::string& source) {
    const size_t before = errors_.size();
    context_->evaluate(source, "test.js");
    EXPECT_EQ(errors_.size(), before + 1) << source;
    // The fallback keeps a script that raised nothing from reading errors_.back() on an empty
    // vector.
    return errors_.size() > before ? errors_.back() : "";
  }

  FaceList faces_;
};

TEST_F(FacesApiTest, TheListFollowsTheCurrentFrame) {
  EXPECT_EQ(runNumber("faces.length"), 0);
  EXPECT_EQ(runString("String(faces[0])"), "null");

  std::vector<FaceVO> twelve(12);
  for (size_t i = 0; i < twelve.size(); ++i) twelve[i].vertices[0].x = static_cast<float>(i);
  setFrame(twelve);
  EXPECT_EQ(runNumber("faces.length"), 12);
  EXPECT_EQ(runNumber("faces[9].getPoint(0).x"), 9);
  // Twelve faces are present, yet index 9 works and index 10 is undefined. This differs from an
  // offered index without a face, which read as null above.
  EXPECT_EQ(runString("typeof faces[10]"), "undefined");

  // A face read in one frame keeps its values when the next frame replaces the list.
  run("var kept = faces[3];");
  setFrame({});
  EXPECT_EQ(runNumber("faces.length"), 0);
  EXPECT_EQ(runNumber("kept.getPoint(0).x"), 3);

  std::promise<std::vector<FaceVO>> failed;
  // An exception stored in the future surfaces as a script error that carries its text.
  failed.set_exception(std::make_exception_ptr(std::runtime_error("tracker lost")));
  faces_ = failed.get_future().share();
  EXPECT_THAT(failure("faces.length"), HasSubstr("tracker lost"));
}

TEST_F(FacesApiTest, PointsEyesAndDistances) {
  FaceVO face;
  face.vertices[356] = {1, 2, 3};
  face.vertices[10] = {3, 0, 0};
  face.vertices[20] = {0, 4, 0};
  face.vertices[52] = {0, 0, 0};
  face.vertices[47] = {10, 0, 0};
  face.vertices[53] = {0, 10, 0};
  face.vertices[283] = {2, 0, 4};
  face.vertices[219] = {12, 0, 0};
  face.vertices[314] = {0, 10, 6};
  setFrame({face});
  run("var face = faces[0];");
  EXPECT_EQ(runString("var p = face.getPoint(356); [p.x, p.y, p.z].join()"), "1,2,3");
  // The points (3, 0, 0) and (0, 4, 0) lie sqrt(9 + 16) = 5 apart.
  EXPECT_EQ(runNumber("face.getDistanceBetweenPoints(10, 20)"), 5);
  // mix(mix(p52, p47, 0.35), p53, 0.3) = (3.5 * 0.7, 3, 0)
  EXPECT_NEAR(runNumber("face.getLeftEyeCenter().x"), 2.45, 1e-6);
  EXPECT_NEAR(runNumber("face.getLeftEyeCenter().y"), 3, 1e-6);
  // mix(mix(p283, p219, 0.35), p314, 0.3) = mix((5.5, 0, 2.6), p314, 0.3) = (3.85, 3, 3.62)
  EXPECT_NEAR(runNumber("face.getRightEyeCenter().x"), 3.85, 1e-5);
  EXPECT_NEAR(runNumber("face.getRightEyeCenter().y"), 3, 1e-5);
  EXPECT_NEAR(runNumber("face.getRightEyeCenter().z"), 3.62, 1e-5);

  for (const char* bad :
       {"face.getPoint(357)", "face.getPoint(-1)", "face.getDistanceBetweenPoints(400, 1)"}) {
    // Index 356 was valid above, so 357 is the first one refused; the message has to name that
    // limit for negative indices too.
    EXPECT_THAT(failure(bad), HasSubstr("357")) << bad;
  }
  EXPECT_THAT(failure("face.getPoint()"),
              HasSubstr("Wrong number of arguments: expected 1, received 0"));
  EXPECT_THAT(failure("face.getPoint('a')"), HasSubstr("Type mismatch. Expected: int64_t"));
  // Stored in a variable, the method is called without its face as receiver, which has to raise an
  // error and not touch native memory.
  EXPECT_THAT(failure("var detached = face.getMatrix; detached()"),
              HasSubstr("Detected method call with 'this' which is not a reflected native object"));
}

TEST_F(FacesApiTest, MouthOpennessAgainstTheReferenceLength) {
  FaceVO face;
  face.vertices[128] = {0, 0, 0};
  face.vertices[198] = {0, 2, 0};
  face.vertices[129] = {0, 0, 0};
  face.vertices[119] = {0, 1, 0};  // half the reference
  FaceVO wide = face;
  wide.vertices[119] = {0, 2, 0};  // equal lengths
  setFrame({face, wide});
  // Points 128 and 198 span the reference length 2, points 129 and 119 the opening. A ratio of 1 /
  // 2 counts as closed and gives 0; a ratio of 2 / 2 gives 0.8333.
  EXPECT_EQ(runNumber("faces[0].getMouthOpen()"), 0);
  EXPECT_EQ(runNumber("faces[1].getMouthOpen()"), 0.8333333333333334);
}

TEST_F(FacesApiTest, MatrixNegatesTheSecondAndThirdRowsAndIsTheScriptsOwnCopy) {
  setFrame({FaceVO()});
  run("var m = faces[0].getMatrix();");
  // The identity's second and third diagonal entries turn into -1. A negated zero still prints as
  // "0".
  EXPECT_EQ(runString("[m.m11, m.m22, m.m33, m.m44, m.m12, m.m43].join()"), "1,-1,-1,1,0,0");
  run("m.m12 = 7;");
  EXPECT_EQ(runNumber("m.m12"), 7);
  // The second call builds a new matrix, so the 7 written to the first copy doesn't show.
  EXPECT_EQ(runNumber("faces[0].getMatrix().m12"), 0);
  EXPECT_THAT(failure("m.m12 = 'x'"), HasSubstr("Type mismatch. Expected: double"));

  FaceVO moved;
  moved.matrix[13] = 5;  // column 3, row 1: a translation in y
  setFrame({moved});
  // Element 13 is 3 * 4 + 1, which scripts call m42; it lies in the negated second row, so 5 reads
  // as -5.
  EXPECT_EQ(runNumber("faces[0].getMatrix().m42"), -5);
}

}  // namespace
}  // namespace plimo::fx::testing
