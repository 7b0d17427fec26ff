/*
 * Checks the composer context behind the reactive graph, working on plain composer components
 * instead of signals. It covers the variables the context hands out, the default values ports
 * start with, and a small graph that is prepared and performed over several ticks. Data travels in
 * the value of an output port, which a consumer reads through its connection.
 */
#include <gtest/gtest.h>

#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/Variable.h"
#include "effects-framework/fx/reactive/ReactiveComposerContext.h"

namespace plimo::fx::reactive {
namespace {

using composer::PortType;

TEST(ReactiveComposerContextTest, HandsOutBlankScalarVariables) {
  ReactiveComposerContext context;
  // The requested type is ignored: the second and third requests still get a variable of type {0,
  // 3, 1}.
  for (const PortType& asked : {PortType{0, 3, 1}, PortType{0, 7, 1}, PortType{1, 0, 4}}) {
    const auto variable = context.createVariable(asked);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->getType(), (PortType{0, 3, 1}));
    EXPECT_EQ(variable->getName(), "");
    EXPECT_EQ(variable->getDeclaration(), "");
    EXPECT_EQ(variable->getPrecision(), 0);
    EXPECT_EQ(variable->getScope(), 0);
  }
  // Equal requests give separate variables, not a shared one.
  EXPECT_NE(context.createVariable({0, 3, 1}), context.createVariable({0, 3, 1}));
  // Adding null must simply return; the test would fail on an exception.
  context.addVariable(nullptr);
}

TEST(ReactiveComposerContextTest, PortsStartWithTheDefaultOfTheirBaseType) {
  const std::vector<PortType> types = {{0, 3, 1}, {0, 4, 1}, {0, 5, 1},
                                       {0, 6, 1}, {0, 7, 1}, {0, 0, 4}};
  auto component = std::make_shared<composer::Component>(types, types, "values");
  const auto& inputs = component->getInputs();
  // boost::get on a reference throws on a type mismatch, so these lines check the type held as
  // well as the value.
  EXPECT_EQ(boost::get<Scalar>(inputs[0]->value), 0.0);
  EXPECT_EQ(boost::get<String>(inputs[1]->value), "");
  EXPECT_EQ(boost::get<Boolean>(inputs[2]->value), false);
  const EventQueue& queue = boost::get<EventQueue>(inputs[3]->value);
  EXPECT_TRUE(queue.events.empty());
  EXPECT_FALSE(queue.completed);
  EXPECT_EQ(boost::get<TransformMatrix>(inputs[4]->value), TransformMatrix(1.0f));
  // A base type without a value type of its own, here 0 with four components, falls back to a
  // scalar zero.
  EXPECT_EQ(boost::get<Scalar>(inputs[5]->value), 0.0);
  EXPECT_THROW(boost::get<String>(inputs[0]->value), boost::bad_get);
}

TEST(ReactiveComposerContextTest, PreparesAndPerformsAReactiveGraph) {
  struct Emit : composer::Action {
    void perform(composer::ComponentPtr self, composer::ContextPtr) override {
      EventQueue& queue = boost::get<EventQueue>(self->getOutputs()[0]->value);
      // Replaces the contents instead of appending, so events of earlier ticks can't pile up in
      // the port and be counted again.
      queue.events.assign(1, ScriptingValue(std::string("tap")));
    }
  };
  struct Count : composer::Action {
    size_t seen = 0;
    void perform(composer::ComponentPtr self, composer::ContextPtr) override {
      // The value is taken from the output port at the other end of the connection, not from the
      // sink's own input port.
      const auto source = self->getInputs()[0]->getConnection()->getInput();
      seen += boost::get<EventQueue>(source->value).events.size();
    }
  };
  const std::vector<PortType> events = {{0, 6, 1}};
  auto root = std::make_shared<composer::Component>(std::vector<PortType>{},
                                                    std::vector<PortType>{}, "root");
  auto source = std::make_shared<composer::Component>(std::vector<PortType>{}, events, "source");
  auto sink = std::make_shared<composer::Component>(events, std::vector<PortType>{}, "sink");
  source->setAction(std::make_shared<Emit>());
  auto count = std::make_shared<Count>();
  sink->setAction(count);
  // The sink is added before its source on purpose of order: performing in insertion order would
  // find no event in the first tick and count 2, not 3.
  root->addComponent(sink);
  root->addComponent(source);
  root->connect(source->getOutput(0), sink->getInput(0));
  const composer::ContextPtr context = std::make_shared<ReactiveComposerContext>();
  for (int tick = 0; tick < 3; ++tick) {
    root->generateCode(context);
    root->perform(context, 2);
  }
  EXPECT_EQ(count->seen, 3u);
  EXPECT_EQ(sink->getInput(0)->getVariable(), source->getOutput(0)->getVariable());
}

}  // namespace
}  // namespace plimo::fx::reactive
