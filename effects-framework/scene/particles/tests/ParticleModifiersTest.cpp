// The emitter hub and the three particle modifiers: event order, the transform of new
// particles, interpolation curves over a life, and the optical-flow force on hand-made grids.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/scene/particles/OpticalFlowParticleModifier.h"
#include "effects-framework/scene/particles/ParticleEmitterHub.h"
#include "effects-framework/scene/particles/ParticleModifiers.h"

namespace plimo::scene {
namespace {

// The clock counts in nanoseconds while particle lifetimes are in milliseconds, so setNow(3 * kMs)
// stands at 3 ms.
constexpr int64_t kMs = 1000000;

// Several instances write to one log, which makes the interleaving of their calls visible. The log
// is held by reference, so it must outlive the modifiers; the test declares it before the hub for
// that reason.
class RecordingModifier : public IParticleModifier {
 public:
  RecordingModifier(std::string name, std::vector<std::string>& log) : name_(name), log_(log) {}
  void onUpdate(std::vector<Particle>&, float, float) override {
    log_.push_back(name_ + " update");
  }
  void onSpawn(Particle&) override { log_.push_back(name_ + " spawn"); }
  void onDeath(Particle&) override { log_.push_back(name_ + " death"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Three advances drive the hub: one to start at time 0, one at 3 ms to spawn and update, one at 20
// ms to let the 5 ms lifetimes run out. The first three log entries must be one spawn seen by all
// three modifiers, so the hub hands each event round before it goes on to the next particle.
TEST(ParticleEmitterHubTest, EventsReachModifiersInRegistrationOrder) {
  auto clock = std::make_shared<platform::TimeProvider>();
  ParticleEmitterConfig config;
  config.rate = 1000.0f;
  config.minLifetimeMs = config.maxLifetimeMs = 5;
  std::vector<std::string> log;
  ParticleEmitterHub hub(config, clock);
  hub.addModifier(std::make_shared<RecordingModifier>("transform", log));
  hub.addModifier(std::make_shared<RecordingModifier>("flow", log));
  hub.addModifier(std::make_shared<RecordingModifier>("interpolation", log));
  hub.advance();
  clock->setNow(3 * kMs);
  hub.advance();
  // Six entries are the least for one round of spawns and one of updates; the iterator arithmetic
  // below would leave the vector on a shorter log.
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"transform spawn", "flow spawn", "interpolation spawn"}));
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"transform update", "flow update", "interpolation update"}));
  log.clear();
  clock->setNow(20 * kMs);
  // With the rate at zero the last advance adds no particles, so the log opens with deaths and the
  // list can end up empty. At 1000 per second the 17 ms since the last step would leave new ones
  // alive.
  config.rate = 0.0f;
  hub.setConfig(config);
  hub.advance();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"transform death", "flow death", "interpolation death"}));
  EXPECT_TRUE(hub.particles().empty());
}

// glm matrices are written column by column, so the fourth group holds the translation (5, 0, 0).
// It moves the position from x = 1 to x = 6 but must not touch the velocity, which is a direction.
TEST(ParticleTransformModifierTest, PlacesNewParticlesInWorldSpace) {
  ParticleTransformModifier modifier;
  modifier.setWorldMatrix(glm::mat4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}});
  Particle p;
  p.position = {1, 2, 3};
  p.velocity = {0, 1, 0};
  modifier.onSpawn(p);
  EXPECT_EQ(p.position, glm::vec3(6, 2, 3));
  EXPECT_EQ(p.velocity, glm::vec3(0, 1, 0));
}

// Fields other than the two times keep their defaults; the tests below count on size, alpha and
// position starting at zero.
Particle living(double birth, double death) {
  Particle p;
  p.birthMs = birth;
  p.deathMs = death;
  return p;
}

// The curve is applied as a change over each step, not as an absolute value: the start of 2
// survives and the result is 2 + 10 = 12. The changes add up to the same total however the life is
// cut into steps, even in a single step of 1000 ms.
TEST(ParticleInterpolationModifierTest, ACurveFromZeroToTenLiftsExactlyTenOverALife) {
  const std::vector<std::vector<double>> stepTimes = {
      {0, 250, 500, 750, 1000}, {0, 1, 37, 38, 600, 999, 1000}, {0, 1000}};
  for (const auto& times : stepTimes) {
    ParticleInterpolationModifier modifier;
    ParticleCurves curves;
    curves.positionY = [](double t) { return 10.0 * t; };
    modifier.setInterpolations(curves);
    std::vector<Particle> particles = {living(0, 1000)};
    particles[0].position.y = 2.0f;
    // Each update covers the span from the previous time to this one, with dt in seconds and the
    // current time in milliseconds. The last step ends exactly at the death time and must still
    // count in full.
    for (size_t i = 1; i < times.size(); ++i) {
      const float dt = static_cast<float>((times[i] - times[i - 1]) / 1000.0);
      modifier.onUpdate(particles, dt, static_cast<float>(times[i]));
    }
    EXPECT_NEAR(particles[0].position.y, 12.0f, 1e-4) << times.size();
  }
}

TEST(ParticleInterpolationModifierTest, LeavesUnbornDeadAndInstantParticlesAndEmptyCurvesAlone) {
  ParticleInterpolationModifier modifier;
  ParticleCurves curves;
  curves.size = [](double t) { return t; };
  curves.colorA = [](double t) { return -t; };
  // The other nine curves stay empty, as a script can leave them.
  modifier.setInterpolations(curves);
  // In order: a life of zero length, whose age fraction would be 0 / 0; one born after the current
  // 500 ms; one dead since 100 ms; and one halfway through its life. A step of 0.5 s takes the
  // last from fraction 0 to 0.5, hence size +0.5 and alpha -0.5.
  std::vector<Particle> particles = {living(500, 500), living(600, 900), living(0, 100),
                                     living(0, 1000)};
  EXPECT_NO_THROW(modifier.onUpdate(particles, 0.5f, 500.0f));
  EXPECT_EQ(particles[0].size, 0.0f);
  EXPECT_EQ(particles[1].size, 0.0f);
  EXPECT_EQ(particles[2].size, 0.0f);
  EXPECT_FLOAT_EQ(particles[3].size, 0.5f);
  EXPECT_FLOAT_EQ(particles[3].color.a, -0.5f);
  EXPECT_EQ(particles[3].position, glm::vec3(0.0f));
}

// Cells are laid out row by row, so cell (c, r) has index r * columns + c. x and y carry the grid
// indices, z and w the flow, which starts at zero.
std::vector<glm::vec4> grid(int columns, int rows) {
  std::vector<glm::vec4> cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) cells.push_back({c, r, 0, 0});
  }
  return cells;
}

TEST(OpticalFlowParticleModifierTest, GridShapeComesFromTheRunOfColumns) {
  OpticalFlowParticleModifier modifier;
  modifier.setFlowField(grid(3, 2));
  EXPECT_EQ(modifier.columns(), 3.0f);
  EXPECT_EQ(modifier.rows(), 2.0f);
  modifier.setFlowField(grid(4, 1));
  EXPECT_EQ(modifier.columns(), 4.0f);
  EXPECT_EQ(modifier.rows(), 1.0f);
  // The first x is not 0, so no run of columns can be counted and the shape of the previous grid,
  // 4 by 1, stays in force.
  modifier.setFlowField({{-1, 0, 0, 0}, {0, 0, 0, 0}});
  EXPECT_EQ(modifier.columns(), 4.0f);
  EXPECT_EQ(modifier.rows(), 1.0f);
}

class FlowForceTest : public ::testing::Test {
 protected:
  // One particle at clip position (x, y) under identity matrices, velocity (0, 1, 0).
  glm::vec3 velocityAfter(float x, float y, float dt = 0.5f) {
    std::vector<Particle> particles(1);
    particles[0].position = {x, y, 0};
    particles[0].velocity = {0, 1, 0};
    modifier.onUpdate(particles, dt, 0.0f);
    return particles[0].velocity;
  }
  OpticalFlowParticleModifier modifier;
};

TEST_F(FlowForceTest, InertCasesLeaveVelocities) {
  std::vector<glm::vec4> cells = grid(3, 2);
  // A non-zero flow in every cell makes sure that an unchanged velocity comes from the case under
  // test and not from an empty flow.
  for (auto& cell : cells) cell.z = cell.w = 1.0f;
  modifier.setFlowField(cells);
  modifier.setStrength(0.0f);
  EXPECT_EQ(velocityAfter(0, 0), glm::vec3(0, 1, 0));
  modifier.setStrength(1.0f);
  EXPECT_EQ(velocityAfter(0, 0, 0.0f), glm::vec3(0, 1, 0));
  // Both this point and the next lie outside the clip range of -1 to 1, one in x and one in y.
  EXPECT_EQ(velocityAfter(1.5f, 0), glm::vec3(0, 1, 0));
  EXPECT_EQ(velocityAfter(0, -1.2f), glm::vec3(0, 1, 0));
  modifier.setDisabled(true);
  EXPECT_EQ(velocityAfter(0, 0), glm::vec3(0, 1, 0));
  modifier.setDisabled(false);
  // The control case: the same point with everything switched on does change, so the equalities
  // above are not met by accident.
  EXPECT_NE(velocityAfter(0, 0), glm::vec3(0, 1, 0));
  modifier.setFlowField({});
  EXPECT_EQ(velocityAfter(0, 0), glm::vec3(0, 1, 0));
}

TEST_F(FlowForceTest, MirroredRightEdgeSamplesColumnZero) {
  modifier.setStrength(1.0f);
  modifier.setMirror(true);
  std::vector<glm::vec4> cells = grid(3, 2);
  cells[5].z = 4.0f;  // column 2, row 1 only
  modifier.setFlowField(cells);
  EXPECT_EQ(velocityAfter(1, 0), glm::vec3(0, 1, 0));
  cells[5].z = 0.0f;
  cells[3].z = 4.0f;  // column 0, row 1
  modifier.setFlowField(cells);
  EXPECT_NE(velocityAfter(1, 0), glm::vec3(0, 1, 0));
}

TEST_F(FlowForceTest, FullPullReplacesTheVelocityByTheFlowOverTheStep) {
  modifier.setStrength(1.0f);
  std::vector<glm::vec4> cells = grid(3, 2);
  for (auto& cell : cells) cell.z = 10.0f;
  modifier.setFlowField(cells);
  // U = 0.5 * (10 + 10) = 10, V = 0, k clamps to 1: velocity = (10, 0, 0) / dt.
  const glm::vec3 v = velocityAfter(0, 0, 0.5f);
  // 10 / 0.5 = 20. The old y velocity of 1 is gone, which tells replacing apart from adding.
  EXPECT_FLOAT_EQ(v.x, 20.0f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.0f);
}

TEST_F(FlowForceTest, AGridShrunkUnderItsKeptShapeIsNeverReadPastItsEnd) {
  modifier.setStrength(1.0f);
  modifier.setFlowField(grid(3, 2));
  // A first x of -1 keeps three columns and two rows over only two cells.
  modifier.setFlowField({{-1, 0, 5, 5}, {0, 0, 5, 5}});
  // The kept shape stands for 3 * 2 = 6 cells while two exist. Both of those hold a flow of 5, so
  // an unchanged velocity also shows that the lookup was dropped and not moved to an existing
  // cell.
  EXPECT_EQ(velocityAfter(0.5f, -0.5f), glm::vec3(0, 1, 0));
}

}  // namespace
}  // namespace plimo::scene
