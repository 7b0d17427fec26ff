// Debug points, point clouds, lines and axes on the real GL ES 2.0 context: their geometry, the
// pixels they cover, boxes, and the 16-bit index limit of point clouds.
#include <memory>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/renderer/shader/TextureShader.h"
#include "effects-framework/scene/rendershape/LineShape.h"
#include "effects-framework/scene/rendershape/Point.h"
#include "effects-framework/scene/tests/ShapeDrawFixture.h"
#include "effects-framework/scene/tests/ShapeSlots.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene {
namespace {

using namespace plimo::renderer;
using testsupport::readPixel;
using testsupport::Rgba;

template <typename T>
std::vector<T> streamValues(const ElementStream& stream) {
  const auto& bytes = stream.getData();
  const auto* values = reinterpret_cast<const T*>(bytes.data());
  return std::vector<T>(values, values + bytes.size() / sizeof(T));
}

std::vector<float> positions(BaseRenderShape& shape) {
  return streamValues<float>(shape.getRenderData()->vertexStreams.at(LayoutField::kPosition));
}

std::vector<uint16_t> indices(BaseRenderShape& shape) {
  return streamValues<uint16_t>(*shape.getRenderData()->indexStream);
}

class PointLineShapeTest : public testgeometry::ShapeDrawTest {};

TEST_F(PointLineShapeTest, APointIsAHalfRedSquareAtItsCentre) {
  Point point(context, Config{});
  EXPECT_EQ(point.getBoundingBox().min, glm::vec3(-0.5f, -0.5f, 0));
  EXPECT_EQ(point.getBoundingBox().max, glm::vec3(0.5f, 0.5f, 0));
  point.setupGl();
  TransformParams ignored;
  ignored.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)));
  draw(point, ignored);
  expectLitBox(2, 2, 6, 6);
  // Half-transparent red over black.
  EXPECT_NEAR(readPixel(3, 3).r, 128, 1);

  clear();
  point.setSize(0.0f);
  point.setupGl();
  draw(point);
  expectLitBox(0, 0, 0, 0);
  EXPECT_EQ(point.getBoundingBox().min, glm::vec3(0.0f));
  EXPECT_EQ(point.getBoundingBox().max, glm::vec3(0.0f));
}

// A shader whose composition fails, so its material never has a program.
class RefusedShader : public TextureShader {
 public:
  std::pair<std::string, std::string> composeShaderCode() override {
    throw composer::Exception("composition refused");
  }
};

TEST_F(PointLineShapeTest, PointsWhoseMaterialHasNoProgramDrawNothing) {
  Point point(context, Config{});
  PointCloud cloud(context, Config{});
  cloud.setPoints({glm::vec3(0.0f)});
  for (BaseRenderShape* shape :
       {static_cast<BaseRenderShape*>(&point), static_cast<BaseRenderShape*>(&cloud)}) {
    shape->getMaterial()->setShader(std::make_shared<RefusedShader>());
    shape->setupGl();
  }
  testsupport::GlRecorder recorder;
  for (int frame = 0; frame < 2; ++frame) {
    draw(point);
    draw(cloud);
  }
  EXPECT_EQ(recorder.count("glDrawElements"), 0u);
  expectLitBox(0, 0, 0, 0);
  // One line per material, however many draws.
  ASSERT_EQ(logger.lines.size(), 2u);
  for (const auto& line : logger.lines) {
    EXPECT_NE(line.text.find("composition refused"), std::string::npos) << line.text;
  }
}

TEST_F(PointLineShapeTest, PointCloudTables) {
  PointCloud cloud(context, Config{});
  cloud.setSize(2.0f);
  cloud.setPoints({glm::vec3(0.0f)});
  EXPECT_EQ(positions(cloud), (std::vector<float>{-1, -1, -1, 1, 1, -1, 1, -1, 1, -1, 1, 1}));
  EXPECT_EQ(indices(cloud), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 1, 3, 1, 2, 3}));
  EXPECT_EQ(cloud.getBoundingBox().min, glm::vec3(-1));
  EXPECT_EQ(cloud.getBoundingBox().max, glm::vec3(1));

  cloud.setPoints({});
  EXPECT_TRUE(positions(cloud).empty());
  EXPECT_TRUE(indices(cloud).empty());
  EXPECT_GT(cloud.getBoundingBox().min.x, cloud.getBoundingBox().max.x);

  // Mirrored tetrahedra still draw; the box is empty.
  cloud.setSize(-1.0f);
  cloud.setPoints({glm::vec3(0.0f)});
  EXPECT_GT(cloud.getBoundingBox().min.x, cloud.getBoundingBox().max.x);
  cloud.setupGl();
  draw(cloud);
  EXPECT_EQ(readPixel(4, 4), (Rgba{0, 0, 255, 255}));
  testgeometry::ShapeSlots slots;
  cloud.accept(slots);
  Point(context, Config{}).accept(slots);
  EXPECT_EQ(slots.slots, (std::vector<int>{6, 5}));
}

TEST_F(PointLineShapeTest, PointCloudBuildsOnlyWhat16BitIndicesAddress) {
  testsupport::SoftErrorRecorder softErrors;
  PointCloud cloud(context, Config{});
  std::vector<glm::vec3> points(PointCloud::kMaxPoints + 10, glm::vec3(0.0f));
  points.back() = glm::vec3(100.0f);
  cloud.setPoints(points);
  EXPECT_EQ(cloud.getRenderData()->vertexCount, 65536);
  const std::vector<uint16_t> built = indices(cloud);
  EXPECT_EQ(built.back(), 65535);
  EXPECT_EQ(*std::min_element(built.end() - 12, built.end()), 65532);
  EXPECT_EQ(cloud.getBoundingBox().max, glm::vec3(0.5f));  // the dropped point is not in it
  cloud.setPoints(points);
  EXPECT_EQ(softErrors.count(), 1u);
}

TEST_F(PointLineShapeTest, AxesDrawFromTheCornerAndTurnOnlyWithRotation) {
  view.setOutputSize(100, 100);
  target.reset();
  target = std::make_unique<testsupport::OffscreenTarget>(100, 100);
  glClear(GL_COLOR_BUFFER_BIT);
  AxesShape axes(context, Config{});
  // The empty box, of the axes and of each of their lines: min above max on every axis.
  const auto line = std::static_pointer_cast<LineShape>(axes.getRenderShape(0));
  for (const math::Box3& box : {axes.getBoundingBox(), line->getBoundingBox()}) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_GT(box.min[axis], box.max[axis]) << axis;
  }
  axes.setupGl();
  draw(axes);
  // x from (-0.9, -0.9) to (-0.8, -0.9): pixels 5 to 9 along the pixel edge at 5 (GL fills
  // row 4); y the same up column 4; z is a dot of no length.
  for (int i = 5; i < 10; ++i) {
    EXPECT_TRUE(readPixel(i, 4).near(Rgba{255, 75, 75, 255}, 1)) << readPixel(i, 4);
    EXPECT_TRUE(readPixel(4, i).near(Rgba{71, 255, 150, 255}, 1)) << readPixel(4, i);
  }
  EXPECT_EQ(readPixel(11, 4), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(readPixel(8, 8), (Rgba{0, 0, 0, 255}));
  const auto identity = testsupport::readPixels(0, 0, 100, 100);

  glClear(GL_COLOR_BUFFER_BIT);
  axes.setOrientation(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.5f)));
  draw(axes);
  EXPECT_EQ(testsupport::readPixels(0, 0, 100, 100), identity);

  // A quarter turn about z: x now points up.
  glClear(GL_COLOR_BUFFER_BIT);
  axes.setOrientation(glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0, 0, 1)));
  draw(axes);
  EXPECT_EQ(readPixel(8, 4), (Rgba{0, 0, 0, 255}));
  testgeometry::ShapeSlots slots;
  axes.accept(slots);
  EXPECT_EQ(slots.slots, (std::vector<int>{14, 14, 14}));
}

}  // namespace
}  // namespace plimo::scene
