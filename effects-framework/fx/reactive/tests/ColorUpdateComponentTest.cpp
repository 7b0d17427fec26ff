/*
 * Tests that ColorUpdateComponent passes the bound colour to its setter in every tick, converting
 * HSVA to RGBA, and that it owns its part of the graph. The fixture feeds it constant channels and
 * records each setter call; the tests then compare those records, or count the children and
 * connections of the graph's root.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/reactive/ColorUpdateComponent.h"
#include "effects-framework/fx/reactive/NativeSources.h"

namespace plimo::fx::reactive {
namespace {

using Rgba = std::array<double, 4>;

class ColorUpdateComponentTest : public ::testing::Test {
 protected:
  template <typename Kind>
  Kind colorSignal(double c0, double c1, double c2, double c3) {
    return Kind(constant(c0), constant(c1), constant(c2), constant(c3));
  }

  // The temporary signal dies at the end of the statement, so the returned clone is what keeps the
  // channel in the graph.
  unique_ref<details::ISignalImpl> constant(double value) {
    return unique_ref<details::ISignalImpl>(createScalarSignal(
                                                context_, [value] { return value; }, "Channel")
                                                .impl()
                                                ->clone());
  }

  // Declared first and so destroyed last: component_ refers to the context, and its setter writes
  // to received_.
  ReactiveContext context_;
  std::vector<Rgba> received_;
  ColorUpdateComponent component_{context_, [this](double r, double g, double b, double a) {
                                    received_.push_back({r, g, b, a});
                                  }};
};

void expectNear(const Rgba& actual, const Rgba& expected) {
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "channel " << i;
}

TEST_F(ColorUpdateComponentTest, NothingIsCalledBeforeASignalIsBound) {
  context_.tick();
  EXPECT_TRUE(received_.empty());
}

TEST_F(ColorUpdateComponentTest, RgbaReachesTheSetterUnchangedEveryTick) {
  const RgbaSignal rgba = colorSignal<RgbaSignal>(0.2, 0.4, 0.6, 1.0);
  component_.setSignal(rgba);
  context_.tick();
  context_.tick();
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0], (Rgba{0.2, 0.4, 0.6, 1.0}));  // doubles, not rounded through float
  EXPECT_EQ(received_[1], received_[0]);
}

TEST_F(ColorUpdateComponentTest, HsvaIsConverted) {
  struct Case {
    Rgba hsva;
    Rgba rgba;
  };
  // Hue runs from 0 to 1, so 1/3 is green and 1 is red again, like 0. With saturation 0 the hue
  // has no effect and the value 0.7 fills all three channels. Alpha passes through.
  const std::vector<Case> cases = {
      {{0, 1, 1, 0.5}, {1, 0, 0, 0.5}},
      {{1.0 / 3.0, 1, 1, 1}, {0, 1, 0, 1}},
      {{0.8, 0, 0.7, 1}, {0.7, 0.7, 0.7, 1}},
      {{1, 1, 1, 1}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // The fixture is shared by all cases, so the record is emptied to make the count of 1 hold for
    // each.
    received_.clear();
    const HsvaSignal hsva = colorSignal<HsvaSignal>(c.hsva[0], c.hsva[1], c.hsva[2], c.hsva[3]);
    component_.setSignal(hsva);
    context_.tick();
    ASSERT_EQ(received_.size(), 1u);
    expectNear(received_[0], c.rgba);
  }
}

TEST_F(ColorUpdateComponentTest, BindingAnotherSignalReplacesAllFourConnections) {
  {
    // The handle leaves scope before the count, so only the component's connections still hold
    // these channels.
    const RgbaSignal rgba = colorSignal<RgbaSignal>(0.1, 0.1, 0.1, 0.1);
    component_.setSignal(rgba);
  }
  const size_t withRgba = context_.graph()->root()->getChildren().size();
  EXPECT_EQ(withRgba, 5u);  // the sink and the four channels it keeps
  const HsvaSignal hsva = colorSignal<HsvaSignal>(0, 1, 1, 1);
  component_.setSignal(hsva);
  // Had the old channels stayed, there would be 9 children.
  EXPECT_EQ(context_.graph()->root()->getChildren().size(), 5u);
  EXPECT_EQ(context_.graph()->root()->getConnections().size(), 4u);
  context_.tick();
  expectNear(received_.at(0), {1, 0, 0, 1});
}

TEST(ColorUpdateComponentLifetimeTest, DestroyingTheComponentRemovesTheSinkAndItsChannels) {
  ReactiveContext context;
  auto component = std::make_unique<ColorUpdateComponent>(context, nullptr);
  {
    auto channel = [&](double v) {
      return createScalarSignal(
                 context, [v] { return v; }, "Channel")
          .impl()
          ->clone();
    };
    component->setSignal(RgbaSignal(channel(1), channel(1), channel(1), channel(1)));
  }
  // The empty setter is called only during evaluation, so the throw shows the sink was connected
  // and ran. The graph is unlocked as the exception leaves, which lets the removal below take
  // effect.
  EXPECT_THROW(context.tick(), std::bad_function_call);
  component.reset();
  EXPECT_TRUE(context.graph()->root()->getChildren().empty());
}

}  // namespace
}  // namespace plimo::fx::reactive
