/*
 * Checks the composer graph by building small graphs under one root and comparing the names that
 * performed components write to a shared log. The usual path is to add children, wire output 0 to
 * input 0, prepare with generateCode, perform, then compare the log. Some tests leave out the
 * preparation on purpose, to see how a stale order or a read on demand behaves. Others replace an
 * action with one that rewires, removes, reads or throws in the middle of a perform. The last test
 * repeats the ordering checks on random graphs.
 */
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/common/composer/tests/ComposerFixtures.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::composer {
namespace {

using testing::makeComponent;
using testing::RecordingContext;

// Holds one root without ports, the log its components share and the context used to prepare and
// perform. A test that calls run gets a fresh preparation each time; performOnly works with
// whatever order the last preparation left.
class ComponentTest : public ::testing::Test {
 protected:
  ComponentTest() : root(makeComponent("root", log, 0, 0)) {}

  // Prepares and performs the root; returns the performed children's names in order.
  std::vector<std::string> run(std::optional<int> depth = std::nullopt) {
    root->generateCode(context);
    return performOnly(depth);
  }
  std::vector<std::string> performOnly(std::optional<int> depth = std::nullopt) {
    // Cleared first, so the names returned belong to this perform alone and not to earlier reads
    // or performs.
    log.clear();
    root->perform(context, depth);
    std::vector<std::string> names;
    for (const std::string& name : log) {
      // Only the root is filtered out. Names from deeper levels stay, so a grandchild that runs
      // counts in the result as well.
      if (name != "root") names.push_back(name);
    }
    return names;
  }
  // Output 0 of `from` feeds input 0 of `to`.
  void wire(const ComponentPtr& from, const ComponentPtr& to) {
    // Both ends use port 0, so wiring a second source to the same child replaces the first, while
    // one source can feed several children.
    root->connect(from->getOutput(0), to->getInput(0));
  }
  // Children A, B and C wired A -> B -> C.
  std::tuple<ComponentPtr, ComponentPtr, ComponentPtr> chainOfThree() {
    ComponentPtr a = child("A"), b = child("B"), c = child("C");
    wire(a, b);
    wire(b, c);
    return {a, b, c};
  }
  ComponentPtr child(const std::string& name) {
    ComponentPtr component = makeComponent(name, log);
    root->addComponent(component);
    return component;
  }

  // Must stay declared before root: members are initialized in declaration order, and root's
  // initializer already uses the log.
  std::vector<std::string> log;
  std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
  ComponentPtr root;
};

// Turns a composer Exception into its text, so that a refusal can be compared as a string. Other
// exception types pass through and fail the test.
std::string messageOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Exception& error) {
    return error.what();
  }
  return "no exception";
}

// In observed mode only the observed children that take part in a connection and what feeds them
// run; the rest runs on demand, and a cycle outside what runs is still refused.
TEST_F(ComponentTest, ObservedModeRunsOnlyWhatFeedsAnObservedChild) {
  root->setObservedMode(true);
  auto [a, b, c] = chainOfThree();
  ComponentPtr d = child("D"), e = child("E");
  wire(a, d);
  // Four children are wired, but none is marked yet, so perform has nothing to run.
  EXPECT_EQ(run(), (std::vector<std::string>{}));
  root->observe(c);
  root->observe(e);  // observed but unconnected: not run
  EXPECT_EQ(run(), (std::vector<std::string>{"A", "B", "C"}));
  log.clear();
  // D hangs off A beside the observed chain, so the perform left it out. The read needs A first,
  // finds that it has run, and adds D only.
  root->performOnDemand(d, context, std::nullopt);
  EXPECT_EQ(log, (std::vector<std::string>{"D"})) << "A ran in this perform already";
  // Removing the observed child leaves nothing to run.
  root->removeComponent(c);
  EXPECT_EQ(run(), (std::vector<std::string>{}));
  // Feeding D back into A closes a cycle nothing observes.
  wire(d, a);
  EXPECT_EQ(messageOf([&] { root->generateCode(context); }),
            "cycle in connected components aren't supported");
}

TEST_F(ComponentTest, ChainRunsInDependencyOrderWhateverTheAddingOrder) {
  // Added in an order that differs from the expected one, so a result that merely followed
  // insertion would fail.
  ComponentPtr c = child("C");
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  wire(b, c);
  wire(a, b);
  EXPECT_EQ(run(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(log.front(), "root");  // the parent's own action comes first

  wire(c, a);
  EXPECT_EQ(messageOf([&] { root->generateCode(context); }),
            "cycle in connected components aren't supported");
  // A failed preparation must not leave the order marked valid, or perform would go on with an
  // order that does not match the connections.
  EXPECT_FALSE(root->isOrderValid());
}

TEST_F(ComponentTest, ConnectChecksPortsAndKeepsTheNewestIncomingConnection) {
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  ComponentPtr d = child("D");
  auto stranger = makeComponent("stranger", log);
  // A child's input is no source for its parent; only the parent's own inputs and its children's
  // outputs are. The two checks below do the same for destinations: a port of a component that was
  // never added, and a child's output.
  EXPECT_EQ(messageOf([&] { root->connect(a->getInput(0), b->getInput(0)); }),
            "invalid input specified");
  EXPECT_EQ(messageOf([&] { wire(a, stranger); }), "invalid output specified");
  EXPECT_EQ(messageOf([&] { root->connect(a->getOutput(0), b->getOutput(0)); }),
            "invalid output specified");
  EXPECT_TRUE(root->getConnections().empty());

  wire(a, b);
  // Takes over B's only input, which drops the connection from A. A is then unconnected, so the
  // run at the end lists D and B only.
  wire(d, b);
  ASSERT_EQ(root->getConnections().size(), 1u);
  const auto connection = *root->getConnections().begin();
  EXPECT_EQ(connection->getInput(), d->getOutput(0));
  EXPECT_EQ(connection->getOutput(), b->getInput(0));
  EXPECT_EQ(b->getInput(0)->getConnection(), connection);
  EXPECT_EQ(a->getOutput(0)->getComponent(), a);
  EXPECT_EQ(run(), (std::vector<std::string>{"D", "B"}));
}

TEST_F(ComponentTest, UnconnectedChildIsNeverPerformedNorPrepared) {
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  ComponentPtr idle = child("idle");
  ComponentPtr grandchild = makeComponent("grandchild", log);
  idle->addComponent(grandchild);
  // Wired on the inside, so the grandchild would be prepared if preparation went down into idle.
  // Only idle's lack of a connection in the root keeps it out, as the missing variable shows.
  idle->connect(idle->getInput(0), grandchild->getInput(0));
  wire(a, b);
  EXPECT_EQ(run(), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(idle->isOrderValid());
  EXPECT_EQ(grandchild->getInput(0)->getVariable(), nullptr);
}

// The reactive graph's rule: a value read directly is current, whether or not anything is
// connected to it, and costs nothing when nobody reads it.
TEST_F(ComponentTest, PerformOnDemandRunsTheFeedersFirstAndEachOncePerPerform) {
  ComponentPtr source = child("source");
  auto [a, b, c] = chainOfThree();
  EXPECT_EQ(run(), (std::vector<std::string>{"A", "B", "C"})) << "the unconnected source idles";

  log.clear();
  root->performOnDemand(source, context, 1);
  root->performOnDemand(source, context, 1);
  // C is the end of the chain that the last perform ran, so neither C nor its feeders may run
  // again. Only the first of the three reads adds to the log.
  root->performOnDemand(c, context, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"source"})) << "the order ran the chain already";

  // Connected since the last preparation: D and E run when read, after what feeds them.
  ComponentPtr d = child("D");
  ComponentPtr e = child("E");
  wire(c, d);
  wire(d, e);
  log.clear();
  // The order is stale here, since D and E were wired after the preparation, yet the read works
  // from the connections themselves. It goes back from E through D to C, which has already run, so
  // only D and E are added.
  root->performOnDemand(e, context, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"D", "E"}));

  // Before the order reaches them, a read runs them; the order then skips them.
  EXPECT_EQ(run(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  log.clear();
  root->performOnDemand(source, context, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"source"})) << "once per perform, not once ever";

  ComponentPtr stranger = makeComponent("stranger", log);
  log.clear();
  root->performOnDemand(stranger, context, 1);
  root->performOnDemand(nullptr, context, 1);
  EXPECT_TRUE(log.empty());

  // A read while the parent performs: the order does not run the child a second time.
  std::vector<std::string> order;
  ComponentPtr reader = makeComponent("reader", log);
  root->addComponent(reader);
  wire(a, reader);
  struct ReadingAction : Action {
    // The action holds the root strongly while the root owns the reader, which owns the action.
    // This ring would keep all of them alive, so the test clears the reader's action at the end.
    ComponentPtr parent, target;
    std::shared_ptr<RecordingContext> context;
    std::vector<std::string>* log;
    void perform(ComponentPtr self, ContextPtr) override {
      // This action replaces the one that logged the reader's name, so it has to write the name
      // itself.
      log->push_back(self->getName());
      parent->performOnDemand(target, context, 1);
    }
  };
  auto reading = std::make_shared<ReadingAction>();
  reading->parent = root;
  reading->target = e;
  reading->context = context;
  reading->log = &log;
  reader->setAction(reading);
  order = run();
  // The reader depends on A alone, so it may come before or after D and E in the order. The checks
  // therefore don't expect a full sequence, only that D and E run once each, D first.
  EXPECT_EQ(std::count(order.begin(), order.end(), "E"), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), "D"), 1);
  EXPECT_LT(std::find(order.begin(), order.end(), "D"), std::find(order.begin(), order.end(), "E"));
  reader->setAction(nullptr);
}

// A read that leaves observed children to perform: one marked since the last perform is first run
// by the next perform, and so is an observed feeder of a child the read does run.
TEST_F(ComponentTest, PerformOnDemandCanLeaveObservedChildrenToPerform) {
  root->setObservedMode(true);
  ComponentPtr source = child("source");
  ComponentPtr stateful = child("stateful");
  ComponentPtr after = child("after");
  wire(source, stateful);
  wire(stateful, after);
  root->observe(stateful);
  constexpr auto kLeave = Component::ObservedChildren::kLeave;
  // No perform has happened yet. The observed child is left for perform to step, and source feeds
  // nothing else, so it is left as well.
  root->performOnDemand(stateful, context, 1, kLeave);
  EXPECT_TRUE(log.empty()) << "neither it nor what only it needs";
  // This child is not marked, so it runs, but without its feeder: the observed child between it
  // and source still waits for its first perform.
  root->performOnDemand(after, context, 1, kLeave);
  EXPECT_EQ(log, (std::vector<std::string>{"after"}));
  // Perform now steps the observed child after its feeder. The child behind it is missing, because
  // it feeds nothing observed and waits to be read.
  EXPECT_EQ(run(2), (std::vector<std::string>{"source", "stateful"}));
  log.clear();
  root->performOnDemand(after, context, 1, kLeave);
  EXPECT_EQ(log, (std::vector<std::string>{"after"})) << "the perform ran what feeds it";
}

// A long chain read on demand neither recurses nor ends before its head.
TEST_F(ComponentTest, PerformOnDemandWalksLongChainsAndStopsAtCycles) {
  std::vector<ComponentPtr> chain;
  // Long enough that one nested call per link could exhaust the stack. Nothing is prepared or
  // performed before the read, so the whole chain is still due and the log must reach 20000 names.
  for (int i = 0; i < 20000; ++i) {
    chain.push_back(child("n"));
    if (i > 0) wire(chain[i - 1], chain[i]);
  }
  root->performOnDemand(chain.back(), context, 1);
  EXPECT_EQ(log.size(), chain.size());

  ComponentPtr x = child("X");
  ComponentPtr y = child("Y");
  wire(x, y);
  wire(y, x);
  log.clear();
  // Preparation would refuse this loop, but a read has to end all the same. Y asks for X, X asks
  // for Y, which is already being visited, so X runs and then Y.
  root->performOnDemand(y, context, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"X", "Y"}));
}

TEST_F(ComponentTest, ExposePortStandsForTheChildsPort) {
  ComponentPtr a = child("A");
  PortPtr in = root->exposePort(a->getInput(0));
  PortPtr out = root->exposePort(a->getOutput(0));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(root->getInputs(), std::vector<PortPtr>{in});
  EXPECT_EQ(root->getOutputs(), std::vector<PortPtr>{out});
  EXPECT_EQ(in->getComponent(), root);
  // The direction depends on the side. An exposed input is the source and the child's port the
  // destination; for an exposed output the child's port is the source.
  EXPECT_EQ(in->getConnection()->getOutput(), a->getInput(0));
  EXPECT_EQ(out->getConnection()->getInput(), a->getOutput(0));

  auto stranger = makeComponent("stranger", log);
  EXPECT_EQ(root->exposePort(stranger->getInput(0)), nullptr);
  EXPECT_EQ(root->getInputs().size(), 1u);
  EXPECT_EQ(root->getOutputs().size(), 1u);
  // A is connected only to the root's own ports, and that is enough to make it part of the order.
  EXPECT_EQ(run(), (std::vector<std::string>{"A"}));
}

TEST_F(ComponentTest, RemoveComponentDropsItsConnectionsAndStandInPorts) {
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  root->exposePort(a->getInput(0));
  root->exposePort(a->getOutput(0));
  // A scalar input of the root's own, which stands for no child's port. It has to survive the
  // removal of A, unlike the two exposed ports.
  PortPtr kept = root->addInput(0, 3, 1, true);
  root->connect(kept, b->getInput(0));
  std::vector<std::string> before = run();
  // A and B don't depend on each other, so either may run first; sorting removes that freedom from
  // the comparison.
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"A", "B"}));

  root->removeComponent(a);
  EXPECT_FALSE(root->isOrderValid());
  EXPECT_EQ(root->getInputs(), std::vector<PortPtr>{kept});
  EXPECT_TRUE(root->getOutputs().empty());
  // Three connections existed: two between the root's exposed ports and A, and one from the kept
  // input to B. Only the last remains.
  EXPECT_EQ(root->getConnections().size(), 1u);
  EXPECT_EQ(root->getChildren().count(a), 0u);
  EXPECT_EQ(run(), std::vector<std::string>{"B"});

  // A child without connections leaves the order valid.
  ComponentPtr idle = child("idle");
  root->removeComponent(idle);
  EXPECT_TRUE(root->isOrderValid());
  root->removeComponent(nullptr);
  root->addComponent(nullptr);
  EXPECT_EQ(root->getChildren().size(), 1u);
}

TEST_F(ComponentTest, DepthBelowZeroIsReportedPerComponent) {
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  ComponentPtr inner = makeComponent("inner", log);
  b->addComponent(inner);
  b->connect(b->getInput(0), inner->getInput(0));
  wire(a, b);
  testsupport::SoftErrorRecorder recorder;
  EXPECT_EQ(run(std::nullopt).size(), 3u);
  EXPECT_EQ(run(3).size(), 3u);
  EXPECT_EQ(recorder.count(), 0u);
  // The root uses level 1, A and B level 2, so inner at level 3 is one too deep. It is reported
  // but still performed, which is why three names come back. With a depth of 1, A and B are too
  // deep as well, giving three reports.
  EXPECT_EQ(run(2).size(), 3u);
  EXPECT_EQ(recorder.count(), 1u);  // inner
  recorder.clear();
  EXPECT_EQ(run(1).size(), 3u);
  EXPECT_EQ(recorder.count(), 3u);  // A, B and inner
  for (const auto& report : recorder.reports()) {
    EXPECT_EQ(report.file, "effects-framework/common/composer/Component");
    EXPECT_NE(report.function.find("Component::perform"), std::string::npos);
  }
}

TEST_F(ComponentTest, ConnectWhilePerformingIsReported) {
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  wire(a, b);
  struct Rewire : Action {
    ComponentPtr root, from, to;
    void perform(ComponentPtr, ContextPtr) override {
      // Makes the connection that already exists once more, from within the root's own perform.
      // The count of one holds because a destination keeps a single connection.
      root->connect(from->getOutput(0), to->getInput(0));
    }
  };
  auto rewire = std::make_shared<Rewire>();
  rewire->root = root;
  rewire->from = a;
  rewire->to = b;
  root->setAction(rewire);
  testsupport::SoftErrorRecorder recorder;
  root->generateCode(context);
  root->perform(context, std::nullopt);
  EXPECT_GE(recorder.count(), 1u);
  EXPECT_EQ(root->getConnections().size(), 1u);
  root->setAction(nullptr);  // break the cycle root -> action -> root
}

// Fault: perform over an order made stale by a removal used to run the destroyed child.
TEST_F(ComponentTest, StaleOrderAfterRemovalIsReportedAndNotPerformed) {
  auto [a, b, c] = chainOfThree();
  EXPECT_EQ(run().size(), 3u);
  std::weak_ptr<Component> removed = b;
  root->removeComponent(b);
  // Gives up the test's own reference. The assertion that follows then shows that the root kept no
  // other owner, so the old order names a destroyed child.
  b.reset();
  ASSERT_TRUE(removed.expired());

  testsupport::SoftErrorRecorder recorder;
  // Performs without preparing, which is the point: the stale order must be reported and skipped,
  // not followed.
  EXPECT_TRUE(performOnly().empty());
  EXPECT_GE(recorder.count(), 1u);
  recorder.clear();
  EXPECT_TRUE(run().empty());  // no connection is left
  EXPECT_EQ(recorder.count(), 0u);
}

// Fault: a removal during perform used to destroy a child the running order still named.
TEST_F(ComponentTest, RemovalDuringPerformIsDeferredUntilPerformEnds) {
  auto [a, b, c] = chainOfThree();
  struct RemoveLater : Action {
    // Weak, because the root owns A and A owns this action; a strong pointer back would keep the
    // root alive for good.
    std::weak_ptr<Component> parent;
    ComponentPtr victim;
    void perform(ComponentPtr, ContextPtr) override {
      // Moving gives away the action's reference and leaves victim empty. The child can then be
      // destroyed when perform ends, and the next run asks for no second removal.
      if (victim) parent.lock()->removeComponent(std::move(victim));
    }
  };
  auto remover = std::make_shared<RemoveLater>();
  remover->parent = root;
  remover->victim = c;
  a->setAction(remover);
  std::weak_ptr<Component> removed = c;
  c.reset();

  testsupport::SoftErrorRecorder recorder;
  root->generateCode(context);
  // A is missing because its logging action was replaced, not because it didn't run. C still runs,
  // although its removal was requested before its turn.
  EXPECT_EQ(performOnly(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(recorder.count(), 1u);
  EXPECT_TRUE(removed.expired());
  EXPECT_FALSE(root->isOrderValid());
  EXPECT_EQ(root->getChildren().size(), 2u);
  recorder.clear();
  EXPECT_EQ(run(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(ComponentTest, ActionExceptionPropagatesAndPerformingEnds) {
  struct Throwing : Action {
    void perform(ComponentPtr, ContextPtr) override { throw std::runtime_error("action failed"); }
  };
  ComponentPtr a = child("A");
  ComponentPtr b = child("B");
  wire(a, b);
  b->setAction(std::make_shared<Throwing>());
  root->generateCode(context);
  EXPECT_THROW(root->perform(context, std::nullopt), std::runtime_error);
  testsupport::SoftErrorRecorder recorder;
  b->setAction(nullptr);
  // Performs again without preparing: changing an action leaves the connections alone, so the
  // order from before the exception still holds. No reports means that the failed perform left
  // nothing behind that gets in the way.
  root->perform(context, std::nullopt);
  EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(ComponentTest, PortsOfUnownedComponentsAndIndexChecks) {
  Component loose({testing::kScalar}, {}, "loose");
  // This component lives on the stack with no shared_ptr owning it, so it cannot be made the owner
  // of a port it hands out.
  EXPECT_THROW(loose.getInput(0), std::bad_weak_ptr);
  EXPECT_THROW(root->getInput(0), std::out_of_range);
  PortPtr unadopted = root->addOutput(0, 4, 1, false);
  EXPECT_EQ(unadopted->getComponent(), nullptr);
  // boost::get throws if the variant holds another type, so this also checks that base type 4 gave
  // the port a string from the start.
  EXPECT_EQ(boost::get<std::string>(unadopted->value), "");
  // Asking by index adopts the port, so the same port that had no owner above now belongs to the
  // root.
  EXPECT_EQ(root->getOutput(0)->getComponent(), root);
  root->removeOutput(unadopted);
  EXPECT_TRUE(root->getOutputs().empty());
}

// Random DAGs: the order is topological, unconnected children never run, and a second
// preparation reuses every variable in the same order.
TEST_F(ComponentTest, RandomDagsPerformInTopologicalOrder) {
  // The fixed seed makes a failure repeatable with the same standard library. The distributions
  // and shuffle may give other graphs elsewhere.
  std::mt19937 random(20261227);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // A new root and a new context per round keep children, connections and counted variables of
    // earlier rounds out of the checks.
    root = makeComponent("root", log, 0, 0);
    context = std::make_shared<RecordingContext>();
    const int count = std::uniform_int_distribution<int>(50, 200)(random);
    std::vector<ComponentPtr> children;
    for (int i = 0; i < count; ++i) {
      // The name is the child's index, so the checks below can turn log entries and port owners
      // back into indexes.
      children.push_back(makeComponent(std::to_string(i), log, 3, 2));
      root->addComponent(children.back());
    }
    // Edges only go from a lower rank to a higher one in a random ranking.
    std::vector<int> rank(count);
    for (int i = 0; i < count; ++i) rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), random);
    std::map<int, std::vector<int>> feeds;
    std::uniform_int_distribution<int> pick(0, count - 1);
    for (int e = 0; e < count; ++e) {
      int from = pick(random), to = pick(random);
      if (from == to || (from % 5 == 0) || (to % 5 == 0)) continue;  // every fifth stays idle
      // Each edge then goes up in rank, and a loop would have to come down somewhere, so no cycle
      // can arise. With ranks 9 and 4 the ends are swapped and the edge runs from 4 to 9.
      if (rank[from] > rank[to]) std::swap(from, to);
      const unsigned in = std::uniform_int_distribution<unsigned>(0, 2)(random);
      root->connect(children[from]->getOutput(e % 2), children[to]->getInput(in));
    }
    std::vector<bool> connected(count, false);
    // Reads the connections the root kept, not the edges drawn: a later edge into the same input
    // replaced the earlier one, which must not count any more.
    for (const auto& connection : root->getConnections()) {
      connected[std::stoi(connection->getInput()->getComponent()->getName())] = true;
      connected[std::stoi(connection->getOutput()->getComponent()->getName())] = true;
      feeds[std::stoi(connection->getOutput()->getComponent()->getName())].push_back(
          std::stoi(connection->getInput()->getComponent()->getName()));
    }

    const std::vector<std::string> order = run();
    std::map<int, size_t> position;
    for (size_t i = 0; i < order.size(); ++i) position[std::stoi(order[i])] = i;
    // The map keeps one position per child, so a repeat makes it smaller than the list: the order
    // 7, 3, 7 gives two positions for three entries.
    ASSERT_EQ(position.size(), order.size()) << "a child ran twice";
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(position.count(i) == 1, bool(connected[i])) << "child " << i;
    }
    for (const auto& [to, sources] : feeds) {
      for (int from : sources) EXPECT_LT(position[from], position[to]) << from << "->" << to;
    }

    const int created = context->created;
    const std::vector<std::shared_ptr<Variable>> firstAdded = context->added;
    EXPECT_EQ(firstAdded.size(), root->getConnections().size());
    // Emptied so that the list holds the second pass alone. Comparing it with the first compares
    // pointers, so the same variables must arrive in the same sequence, not merely equal ones.
    context->added.clear();
    EXPECT_EQ(run(), order);
    EXPECT_EQ(context->created, created);
    EXPECT_EQ(context->added, firstAdded);
  }
}

}  // namespace
}  // namespace plimo::composer
