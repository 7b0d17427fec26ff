/*
 * Checks how a variable renders its declaration and how generateCode gives connections their
 * variables: the source port's own first, then the destination port's, then a new one from the
 * context. The graphs are wired first, prepared with one generateCode call, and then read back
 * through ports, connections and the recording context. The recorder's creation counter tells a
 * reused variable from a new one. Two further cases cover a composite without connections of its
 * own and a context that fails to create a variable.
 */
#include <gtest/gtest.h>

#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/common/composer/Variable.h"
#include "effects-framework/common/composer/tests/ComposerFixtures.h"

namespace plimo::composer {
namespace {

using testing::makeComponent;
using testing::RecordingContext;

// A root with two children A and B, and a context that records.
class PreparedPair : public ::testing::Test {
 protected:
  // Only the parentage is set up here; each test adds its own connections before it calls
  // generateCode.
  PreparedPair() {
    root->addComponent(a);
    root->addComponent(b);
  }

  // Declared before the components because members are initialised in declaration order and each
  // component's action keeps a reference to this log.
  std::vector<std::string> log;
  ComponentPtr root = makeComponent("root", log, 0, 0);
  ComponentPtr a = makeComponent("A", log, 1, 1);
  ComponentPtr b = makeComponent("B", log, 2, 1);
  std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
};

TEST(GenerateCodeTest, Declarations) {
  struct Case {
    Variable variable;
    const char* declaration;
  };
  // The seventh value picks the precision word: 1 gives lowp, 2 mediump and 3 highp, while 0, 4
  // and -1 add none.
  const Case cases[] = {
      {{1, 0, 4, "u_MVPMatrix", "mat4", "uniform", 0, 0}, "uniform mat4 u_MVPMatrix;"},
      {{0, 0, 4, "tint", "vec4", "", 2, 1}, "mediump vec4 tint;"},
      {{0, 0, 2, "v_TexCoords", "vec2", "varying", 3, 0}, "varying highp vec2 v_TexCoords;"},
      {{0, 0, 1, "x", "float", "", 1, 1}, "lowp float x;"},
      {{0, 0, 1, "x", "float", "", 4, 1}, "float x;"},
      {{0, 0, 1, "x", "float", "", -1, 1}, "float x;"},
      {{0, 0, 4, "gl_FragColor", "", "uniform", 2, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.variable.getDeclaration(), c.declaration);
  // Kind, base type, count and scope all differ, so a getter returning the wrong one would fail.
  const Variable variable(3, 1, 2, "name", "ivec2", "attribute", 0, 7);
  EXPECT_EQ(variable.getType(), (PortType{3, 1, 2}));
  EXPECT_EQ(variable.getName(), "name");
  EXPECT_EQ(variable.getScope(), 7);
}

TEST_F(PreparedPair, SourceVariableWinsAndIsSharedAlongThePort) {
  auto v = std::make_shared<Variable>(0, 3, 1, "V", "float", "", 0, 1);
  auto w = std::make_shared<Variable>(0, 3, 1, "W", "float", "", 0, 1);
  // Both ends of the first connection carry a variable, so V has to replace W on B's input.
  a->getOutput(0)->setVariable(v);
  b->getInput(0)->setVariable(w);
  root->connect(a->getOutput(0), b->getInput(0));
  root->connect(a->getOutput(0), b->getInput(1));
  root->generateCode(context);
  EXPECT_EQ(context->created, 0);
  EXPECT_EQ(b->getInput(0)->getVariable(), v);
  EXPECT_EQ(b->getInput(1)->getVariable(), v);
  for (const auto& connection : root->getConnections()) EXPECT_EQ(connection->getVariable(), v);
  // The context receives V once per connection, without removing duplicates.
  EXPECT_EQ(context->added, (std::vector<std::shared_ptr<Variable>>{v, v}));
}

TEST_F(PreparedPair, DestinationVariableThenContext) {
  auto w = std::make_shared<Variable>(0, 3, 1, "W", "float", "", 0, 1);
  b->getInput(0)->setVariable(w);
  root->connect(a->getOutput(0), b->getInput(0));
  PortPtr out = root->exposePort(b->getOutput(0));
  root->generateCode(context);
  EXPECT_EQ(a->getOutput(0)->getVariable(), w);
  // A -> B reuses W, so only the exposed output needs a new variable. The recorder counts before
  // it names, hence var1; unconnected ports cause no creation.
  EXPECT_EQ(context->created, 1);
  EXPECT_EQ(out->getVariable()->getName(), "var1");
  EXPECT_EQ(out->getVariable(), b->getOutput(0)->getVariable());
}

TEST_F(PreparedPair, ExposedVariablesBindTheChildPortsTheyConnect) {
  auto position = std::make_shared<Variable>(0, 0, 4, "a_Position", "vec4", "attribute", 0, 0);
  auto fragColor = std::make_shared<Variable>(0, 0, 4, "gl_FragColor", "", "", 0, 0);
  PortPtr in = root->exposeInputVariable(position);
  PortPtr out = root->exposeVariable(fragColor);
  EXPECT_EQ(in->getType(), (PortType{0, 0, 4}));
  EXPECT_EQ(in->getComponent(), root);
  EXPECT_EQ(root->getInputs(), std::vector<PortPtr>{in});
  EXPECT_EQ(root->getOutputs(), std::vector<PortPtr>{out});
  root->connect(in, a->getInput(0));
  root->connect(a->getOutput(0), b->getInput(0));
  root->connect(b->getOutput(0), out);
  root->generateCode(context);
  EXPECT_EQ(a->getInput(0)->getVariable(), position);
  EXPECT_EQ(b->getOutput(0)->getVariable(), fragColor);
  EXPECT_EQ(context->created, 1);  // only A -> B had no variable at either end
  EXPECT_EQ(context->added.size(), 3u);
}

TEST(GenerateCodeTest, CompositeWithoutConnectionsIsNotDescended) {
  std::vector<std::string> log;
  auto root = makeComponent("root", log, 0, 0);
  auto inner = makeComponent("inner", log);
  auto leaf = makeComponent("leaf", log);
  root->addComponent(inner);
  inner->addComponent(leaf);
  // This connection belongs to inner, so root itself has none, and preparing root leaves inner
  // unprepared.
  inner->connect(inner->getInput(0), leaf->getInput(0));
  auto context = std::make_shared<RecordingContext>();
  root->generateCode(context);
  EXPECT_TRUE(root->isOrderValid());
  EXPECT_TRUE(root->getExecutionOrder().empty());
  EXPECT_FALSE(inner->isOrderValid());
  EXPECT_EQ(context->created, 0);
}

TEST_F(PreparedPair, MissingVariableStopsThePreparation) {
  root->connect(a->getOutput(0), b->getInput(0));
  context->failCreation = true;
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
  try {
    root->generateCode(context);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "at code generation all connections should have variables");
  }
  // The null variable must not reach the context.
  EXPECT_TRUE(context->added.empty());
}

}  // namespace
}  // namespace plimo::composer
