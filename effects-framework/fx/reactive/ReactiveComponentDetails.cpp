/*
 * Keeps the component graph in step with the handles that refer to it. A ComponentHolder adds its
 * component on construction and asks for its removal on destruction; signals and inputs share
 * holders, and a connected input also holds its producer, so a chain lives from its consumer end
 * upwards. ReactiveGraph applies removals at once, or queues them between doLockStructure and
 * doUnlockStructure, which must alternate. Reads go from a signal through evaluateForRead to the
 * port's value, while the checked functions compare port types before a binding is made.
 */
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"

#include <algorithm>
#include <stdexcept>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/reactive/EveryTickComponents.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"

namespace plimo::fx::reactive::details {
namespace {

// Kind, base type and count, in that order. The checks below compare all three, so a port of two
// scalars does not pass for kScalarType.
constexpr composer::PortType kScalarType{0, composer::baseTypes::kScalar, 1};
constexpr composer::PortType kEventQueueType{0, composer::baseTypes::kEventQueue, 1};
constexpr composer::PortType kStringType{0, composer::baseTypes::kString, 1};
constexpr composer::PortType kBooleanType{0, composer::baseTypes::kBoolean, 1};
constexpr composer::PortType kTransformType{0, composer::baseTypes::kTransformMatrix, 1};
constexpr const char* kWrongSinkType =
    "Can't create a sink from a a component input port of different type.";

}  // namespace

ReactiveGraph::ReactiveGraph(composer::ComponentPtr root) : root_(std::move(root)) {
  // In observed mode a tick runs the components marked through observe and what feeds them; the
  // rest wait until they are read.
  root_->setObservedMode(true);
}

void ReactiveGraph::doLockStructure() {
  PLIMO_SOFT_ASSERT(!locked_);
  PLIMO_SOFT_ASSERT(pendingRemovals_.empty());
  locked_ = true;
}

void ReactiveGraph::doUnlockStructure() {
  PLIMO_SOFT_ASSERT(locked_);
  // Releasing a removed component may drop the last holder of another one, which asks for its
  // removal again: the list is taken out first and released only once the graph is unlocked, so
  // such removals happen at once instead of landing in a list being cleared.
  std::vector<composer::ComponentPtr> removals;
  removals.swap(pendingRemovals_);
  // `removals` still owns every component here, so taking one out of the graph destroys none of
  // them while the lock is held.
  for (const composer::ComponentPtr& component : removals) removeNow(component);
  locked_ = false;
  removals.clear();
}

// Null is ignored. The component must be a child of the root before it can be observed, and one
// that need not run every tick is done after the first step. Those with inputs stay out of
// drains_, since the tick's order already covers them.
void ReactiveGraph::addComponent(composer::ComponentPtr component) {
  if (!component) return;
  root_->addComponent(component);
  if (!runsEveryTick(*component)) return;
  // Run in the tick's order with what feeds it; a source nothing consumes runs after it.
  root_->observe(component);
  if (component->getInputs().empty()) drains_.insert(component);
}

// Under the lock the queue shares ownership, so a component whose holder dies in mid-tick stays in
// the root, and in drains_ if it was there, until the unlock. The tick can therefore finish with
// the structure it started with.
void ReactiveGraph::removeComponent(composer::ComponentPtr component) {
  if (locked_) {
    pendingRemovals_.push_back(std::move(component));
  } else {
    removeNow(component);
  }
}

void ReactiveGraph::removeNow(const composer::ComponentPtr& component) {
  // Has no effect for a component that was never a drain. Without it drains_ would keep a removed
  // source alive and performDrains would go on asking the root to run it.
  drains_.erase(component);
  root_->removeComponent(component);
}

void ReactiveGraph::performDrains(const composer::ContextPtr& context) const {
  if (drains_.empty()) return;
  // A copy: an action may add or drop components.
  const std::vector<composer::ComponentPtr> drains(drains_.begin(), drains_.end());
  for (const composer::ComponentPtr& drain : drains) root_->performOnDemand(drain, context, 1);
}

void ReactiveGraph::connect(composer::PortPtr output, composer::PortPtr input) {
  root_->connect(std::move(output), std::move(input));
}

// Passes kLeave, which performDrains does not: observed components are stepped by the tick, and a
// read must not advance their state.
void ReactiveGraph::evaluateForRead(const composer::ComponentPtr& component) const {
  // The root uses one level of depth, its children the second.
  root_->performOnDemand(component, ReactiveContext::composerContext(), 1,
                         composer::Component::ObservedChildren::kLeave);
}

ComponentHolder::ComponentHolder(ReactiveGraphPtr graph, std::vector<composer::PortType> inputTypes,
                                 std::vector<composer::PortType> outputTypes,
                                 std::shared_ptr<composer::Action> action, std::string_view name)
    : graph_(std::move(graph)),
      inputConnections_(inputTypes.size()),
      component_(std::make_shared<composer::Component>(inputTypes, outputTypes, name)) {
  // The action is set before the component joins the graph, so addComponent's runsEveryTick test
  // sees the finished component.
  component_->setAction(std::move(action));
  graph_->addComponent(component_);
}

ComponentHolder::~ComponentHolder() {
  // The order matters: the component is withdrawn first, and only then are the slots released,
  // which may destroy the holders feeding it. If a map is the last owner of its source, the map's
  // removal is requested before the source's, so consumers leave ahead of producers. The graph
  // reference is needed for the first step and goes last.
  graph_->removeComponent(component_);
  component_.reset();
  for (auto& slot : inputConnections_) slot.reset();
  inputConnections_.clear();
  graph_.reset();
}

void ComponentHolder::connect(unsigned inputIndex, DynamicallyTypedSignal_ signal) {
  PLIMO_SOFT_ASSERT(signal.holder != nullptr);
  if (!signal.holder) return;
  composer::PortPtr output = signal.holder->component()->getOutput(signal.outputIndex);
  composer::PortPtr input = component_->getInput(inputIndex);
  // Connecting comes before the slot is overwritten. If it throws, the slot still holds the
  // previous producer, matching the unchanged graph; if it succeeds, the old producer is released
  // only after the input has moved to the new one.
  graph_->connect(std::move(output), std::move(input));
  inputConnections_.at(inputIndex) = std::move(signal);
}

std::shared_ptr<ComponentHolder> makeComponentHolder(ReactiveGraphPtr graph,
                                                     std::vector<composer::PortType> inputTypes,
                                                     std::vector<composer::PortType> outputTypes,
                                                     std::shared_ptr<composer::Action> action,
                                                     std::string_view name) {
  return std::make_shared<ComponentHolder>(std::move(graph), std::move(inputTypes),
                                           std::move(outputTypes), std::move(action), name);
}

ISignalImpl::~ISignalImpl() = default;

RealSignalImpl::RealSignalImpl(CheckedOutput output)
    : holder_(std::move(output.first)), outputIndex_(output.second) {}

// The clone shares the holder, so both signals refer to the same component and no new one is added
// to the graph.
unique_ref<ISignalImpl> RealSignalImpl::clone() const {
  return unique_ref<ISignalImpl>(
      std::make_unique<RealSignalImpl>(CheckedOutput(holder_, outputIndex_)));
}

DynamicallyTypedSignal_ RealSignalImpl::getSignal(const ReactiveGraphPtr& graph) const {
  // The signal is returned even when the graphs differ; it is then the graph's connect that
  // rejects the foreign port.
  PLIMO_SOFT_ASSERT(holder_->graph() == graph);
  return DynamicallyTypedSignal_{holder_, outputIndex_};
}

composer::PortValue RealSignalImpl::getValue() const {
  // Must precede the read: a component the tick did not run would otherwise still show an older
  // value.
  holder_->graph()->evaluateForRead(holder_->component());
  return holder_->component()->getOutput(outputIndex_)->value;
}

TypedInput::TypedInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex)
    : holder_(std::move(holder)), inputIndex_(inputIndex) {}

void TypedInput::connect(const unique_ref<ISignalImpl>& signal) const {
  if (!signal.get()) return;
  holder_->connect(inputIndex_, signal->getSignal(holder_->graph()));
}

SignalPair SignalPair::copy() const { return SignalPair{width->clone(), height->clone()}; }

SignalTriple SignalTriple::copy() const { return SignalTriple{x->clone(), y->clone(), z->clone()}; }

// Each member is dereferenced, so all four must be non-empty. The copy keeps the same producers
// alive independently of the original.
SignalQuad SignalQuad::copy() const {
  return SignalQuad{top->clone(), left->clone(), bottom->clone(), right->clone()};
}

std::vector<composer::PortType> emptyPortTypes() { return {}; }

std::vector<composer::PortType> scalarPortTypes() { return {kScalarType}; }

std::vector<composer::PortType> transformPortTypes() { return {kTransformType}; }

std::vector<composer::PortType> booleanPortTypes() { return {kBooleanType}; }

std::vector<composer::PortType> scalarPairPortTypes() { return {kScalarType, kScalarType}; }

std::vector<composer::PortType> scalarTriplePortTypes() {
  return {kScalarType, kScalarType, kScalarType};
}

std::vector<composer::PortType> eventQueuePortTypes() { return {kEventQueueType}; }

// Four ports of count 1, not one port of count 4: each has its own index from 0 to 3 and passes
// checkedScalarInput by itself.
std::vector<composer::PortType> scalarQuadPortTypes() {
  return {kScalarType, kScalarType, kScalarType, kScalarType};
}

composer::PortType inputPortType(const std::shared_ptr<ComponentHolder>& holder,
                                 unsigned inputIndex) {
  return holder->component()->getInput(inputIndex)->getType();
}

CheckedOutput checkedOutput(std::shared_ptr<ComponentHolder> holder, unsigned outputIndex,
                            int32_t kind, int32_t baseType, int32_t count) {
  // The type is read while `holder` is still valid; it is moved into the result only after the
  // comparison has passed.
  const composer::PortType type = holder->component()->getOutput(outputIndex)->getType();
  if (type != composer::PortType{kind, baseType, count}) {
    throw std::runtime_error(
        "Can't create a signal from a a component output port of different type.");
  }
  return CheckedOutput(std::move(holder), outputIndex);
}

void checkInputType(const std::shared_ptr<ComponentHolder>& holder, unsigned inputIndex,
                    const composer::PortType& expected) {
  if (inputPortType(holder, inputIndex) != expected) throw std::runtime_error(kWrongSinkType);
}

// As in the binders below, the check borrows the holder and the move comes after it, so a mismatch
// throws before an input handle exists.
ScalarInput checkedScalarInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex) {
  checkInputType(holder, inputIndex, kScalarType);
  return ScalarInput(std::move(holder), inputIndex);
}

EventInput checkedEventInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex) {
  checkInputType(holder, inputIndex, kEventQueueType);
  return EventInput(std::move(holder), inputIndex);
}

StringInput checkedStringInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex) {
  checkInputType(holder, inputIndex, kStringType);
  return StringInput(std::move(holder), inputIndex);
}

BooleanInput checkedBooleanInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex) {
  checkInputType(holder, inputIndex, kBooleanType);
  return BooleanInput(std::move(holder), inputIndex);
}

TransformInput checkedTransformInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex) {
  checkInputType(holder, inputIndex, kTransformType);
  return TransformInput(std::move(holder), inputIndex);
}

}  // namespace plimo::fx::reactive::details
