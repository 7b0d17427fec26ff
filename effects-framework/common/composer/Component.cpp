#include "effects-framework/common/composer/Component.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/common/composer/Variable.h"

namespace plimo::composer {
namespace {

// Numbers every perform of every component; graphs on other threads take numbers too.
std::atomic<uint64_t> performSerial{0};

std::vector<PortPtr> makePorts(const std::vector<PortType>& types) {
  std::vector<PortPtr> ports;
  ports.reserve(types.size());
  for (const PortType& type : types) ports.push_back(std::make_shared<Port>(type));
  return ports;
}

bool contains(const std::vector<PortPtr>& ports, const PortPtr& port) {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

void removeAll(std::vector<PortPtr>& ports, const PortPtr& port) {
  ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
}

}  // namespace

Component::Component(std::vector<PortType> inputTypes, std::vector<PortType> outputTypes,
                     std::string_view name)
    : inputs_(makePorts(inputTypes)), outputs_(makePorts(outputTypes)), name_(name) {}

Component::~Component() = default;

void Component::setAction(std::shared_ptr<Action> action) { action_ = std::move(action); }

void Component::adopt(const PortPtr& port) const {
  port->setComponent(std::const_pointer_cast<Component>(shared_from_this()));
}

const std::vector<PortPtr>& Component::getInputs() const {
  for (const PortPtr& port : inputs_) adopt(port);
  return inputs_;
}

const std::vector<PortPtr>& Component::getOutputs() const {
  for (const PortPtr& port : outputs_) adopt(port);
  return outputs_;
}

PortPtr Component::getInput(unsigned index) const {
  PortPtr port = inputs_.at(index);
  adopt(port);
  return port;
}

PortPtr Component::getOutput(unsigned index) const {
  PortPtr port = outputs_.at(index);
  adopt(port);
  return port;
}

PortPtr Component::addInput(int32_t kind, int32_t baseType, int32_t count, bool adoptPort) {
  PortPtr port = std::make_shared<Port>(PortType{kind, baseType, count});
  if (adoptPort) adopt(port);
  inputs_.push_back(port);
  return port;
}

PortPtr Component::addOutput(int32_t kind, int32_t baseType, int32_t count, bool adoptPort) {
  PortPtr port = std::make_shared<Port>(PortType{kind, baseType, count});
  if (adoptPort) adopt(port);
  outputs_.push_back(port);
  return port;
}

PortPtr Component::exposeInputVariable(std::shared_ptr<Variable> variable) {
  const PortType type = variable->getType();
  PortPtr port = addInput(type.kind, type.baseType, type.count, true);
  port->setVariable(std::move(variable));
  return port;
}

PortPtr Component::exposeVariable(std::shared_ptr<Variable> variable) {
  const PortType type = variable->getType();
  PortPtr port = addOutput(type.kind, type.baseType, type.count, true);
  port->setVariable(std::move(variable));
  return port;
}

void Component::removeInput(const PortPtr& port) { removeAll(inputs_, port); }

void Component::removeOutput(const PortPtr& port) { removeAll(outputs_, port); }

PortPtr Component::exposePort(PortPtr childPort) {
  for (const ComponentPtr& child : children_) {
    if (contains(child->getInputs(), childPort)) {
      const PortType type = childPort->getType();
      PortPtr port = addInput(type.kind, type.baseType, type.count, true);
      connect(port, childPort);
      return port;
    }
    if (contains(child->getOutputs(), childPort)) {
      const PortType type = childPort->getType();
      PortPtr port = addOutput(type.kind, type.baseType, type.count, true);
      connect(childPort, port);
      return port;
    }
  }
  return nullptr;
}

bool Component::isChildPort(const PortPtr& port, bool input) const {
  // The owner answers at once; a port never handed out has none, and only then are all children
  // asked.
  if (const ComponentPtr owner = port->getComponent()) {
    if (owner.get() == this || !children_.count(owner)) return false;
    return contains(input ? owner->getInputs() : owner->getOutputs(), port);
  }
  for (const ComponentPtr& child : children_) {
    if (contains(input ? child->getInputs() : child->getOutputs(), port)) return true;
  }
  return false;
}

bool Component::isValidInput(const PortPtr& port) const {
  return contains(inputs_, port) || isChildPort(port, false);
}

bool Component::isValidOutput(const PortPtr& port) const {
  return contains(outputs_, port) || isChildPort(port, true);
}

void Component::connect(PortPtr input, PortPtr output) {
  PLIMO_SOFT_ASSERT(!performing_);
  if (!input || !isValidInput(input)) throw Exception("invalid input specified");
  if (!output || !isValidOutput(output)) throw Exception("invalid output specified");
  const auto previous = incoming_.find(output.get());
  if (previous != incoming_.end()) {
    const std::shared_ptr<Connection> replaced = previous->second;
    forget(replaced);
  }
  auto connection = std::make_shared<Connection>(input, output);
  connections_.insert(connection);
  incoming_[output.get()] = connection;
  outgoing_[input.get()].insert(connection);
  input->setConnection(connection);
  output->setConnection(connection);
  orderValid_ = false;
  if (observedMode_) {
    unprepared_.push_back(connection);
    const ComponentPtr consumer = output->getComponent();
    if (consumer && consumer.get() != this && feedsAnything(*consumer)) cycleCheckDue_ = true;
  }
}

void Component::setObservedMode(bool on) {
  observedMode_ = on;
  orderValid_ = false;
  // Connections made before were never handed out as unprepared.
  unprepared_.assign(connections_.begin(), connections_.end());
  cycleCheckDue_ = true;
}

void Component::observe(const ComponentPtr& child) {
  if (!child || !children_.count(child)) return;
  if (!observed_.emplace(child.get(), observeSerial_++).second) return;
  orderValid_ = false;
}

bool Component::feedsAnything(const Component& child) const {
  return std::any_of(child.outputs_.begin(), child.outputs_.end(),
                     [&](const PortPtr& port) { return outgoing_.count(port.get()) != 0; });
}

bool Component::takesPartInConnection(const Component& child) const {
  return feedsAnything(child) ||
         std::any_of(child.inputs_.begin(), child.inputs_.end(),
                     [&](const PortPtr& port) { return incoming_.count(port.get()) != 0; });
}

void Component::addComponent(ComponentPtr child) {
  if (child) children_.insert(std::move(child));
}

void Component::removeComponent(ComponentPtr child) {
  if (performing_) {
    // The running order may still point at the child: keep it until perform has finished.
    PLIMO_SOFT_ASSERT(!performing_);
    if (child) deferredRemovals_.push_back(std::move(child));
    return;
  }
  if (child) removeNow(child);
}

void Component::forget(const std::shared_ptr<Connection>& connection) {
  connections_.erase(connection);
  const auto incoming = incoming_.find(connection->outputKey());
  if (incoming != incoming_.end() && incoming->second == connection) incoming_.erase(incoming);
  const auto outgoing = outgoing_.find(connection->inputKey());
  if (outgoing == outgoing_.end()) return;
  outgoing->second.erase(connection);
  if (outgoing->second.empty()) outgoing_.erase(outgoing);
}

void Component::removeNow(const ComponentPtr& child) {
  children_.erase(child);
  bool removed = observed_.erase(child.get()) != 0;
  std::vector<std::shared_ptr<Connection>> ofChild;
  for (const PortPtr& port : child->inputs_) {
    const auto incoming = incoming_.find(port.get());
    if (incoming != incoming_.end()) ofChild.push_back(incoming->second);
  }
  for (const PortPtr& port : child->outputs_) {
    const auto outgoing = outgoing_.find(port.get());
    if (outgoing == outgoing_.end()) continue;
    for (const std::shared_ptr<Connection>& connection : outgoing->second) {
      // A child feeding itself was met already at its input.
      const bool toOwnInput =
          std::any_of(child->inputs_.begin(), child->inputs_.end(),
                      [&](const PortPtr& in) { return in.get() == connection->outputKey(); });
      if (!toOwnInput) ofChild.push_back(connection);
    }
  }
  for (const std::shared_ptr<Connection>& connection : ofChild) {
    const PortPtr input = connection->getInput();
    const PortPtr output = connection->getOutput();
    if (input && contains(inputs_, input)) removeInput(input);
    if (output && contains(outputs_, output)) removeOutput(output);
    forget(connection);
    removed = true;
  }
  if (removed) orderValid_ = false;
}

void Component::computeExecutionOrder() {
  std::vector<Component*> nodes;
  std::unordered_map<Component*, std::vector<Component*>> successors;
  auto addNode = [&](Component* node) {
    if (successors.emplace(node, std::vector<Component*>()).second) nodes.push_back(node);
  };
  for (const std::shared_ptr<Connection>& connection : connections_) {
    const PortPtr input = connection->getInput();
    const PortPtr output = connection->getOutput();
    // A port whose owner is gone contributes no node.
    const ComponentPtr from = input ? input->getComponent() : nullptr;
    const ComponentPtr to = output ? output->getComponent() : nullptr;
    Component* a = from && from.get() != this ? from.get() : nullptr;
    Component* b = to && to.get() != this ? to.get() : nullptr;
    if (a) addNode(a);
    if (b) addNode(b);
    if (a && b) successors[a].push_back(b);
  }

  executionOrder_.clear();
  executionOrder_.reserve(nodes.size());
  std::unordered_set<Component*> visited;
  std::unordered_set<Component*> underVisit;
  // Depth-first, iteratively so that long chains cannot exhaust the stack.
  std::vector<std::pair<Component*, size_t>> stack;
  for (Component* root : nodes) {
    if (visited.count(root)) continue;
    visited.insert(root);
    underVisit.insert(root);
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const std::vector<Component*>& after = successors[node];
      if (next < after.size()) {
        Component* successor = after[next++];
        if (underVisit.count(successor)) {
          throw Exception("cycle in connected components aren't supported");
        }
        if (visited.count(successor)) continue;
        visited.insert(successor);
        underVisit.insert(successor);
        stack.emplace_back(successor, 0);
        continue;
      }
      underVisit.erase(node);
      executionOrder_.push_back(node);
      stack.pop_back();
    }
  }
  std::reverse(executionOrder_.begin(), executionOrder_.end());
}

void Component::computeObservedOrder() {
  executionOrder_.clear();
  std::unordered_set<Component*> visited;
  std::unordered_set<Component*> underVisit;
  // Depth-first from each observed child over its feeders; a feeder is listed before the
  // children it feeds.
  std::vector<std::pair<uint64_t, Component*>> roots;
  roots.reserve(observed_.size());
  for (const auto& [child, serial] : observed_) {
    roots.emplace_back(serial, const_cast<Component*>(child));
  }
  std::sort(roots.begin(), roots.end());
  std::vector<std::pair<Component*, size_t>> stack;
  for (const auto& [serial, root] : roots) {
    if (visited.count(root) || !takesPartInConnection(*root)) continue;
    visited.insert(root);
    underVisit.insert(root);
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < node->inputs_.size()) {
        const auto incoming = incoming_.find(node->inputs_[next++].get());
        if (incoming == incoming_.end()) continue;
        const PortPtr source = incoming->second->getInput();
        const ComponentPtr feeder = source ? source->getComponent() : nullptr;
        if (!feeder || feeder.get() == this) continue;
        if (underVisit.count(feeder.get())) {
          throw Exception("cycle in connected components aren't supported");
        }
        if (!visited.insert(feeder.get()).second) continue;
        underVisit.insert(feeder.get());
        stack.emplace_back(feeder.get(), 0);
        continue;
      }
      underVisit.erase(node);
      executionOrder_.push_back(node);
      stack.pop_back();
    }
  }
}

void Component::generateCode(ContextPtr context) {
  if (observedMode_) {
    std::vector<std::shared_ptr<Connection>> fresh;
    fresh.swap(unprepared_);
    for (const std::shared_ptr<Connection>& connection : fresh) {
      // Replaced or removed since it was made.
      if (!connections_.count(connection)) continue;
      const PortPtr input = connection->getInput();
      const PortPtr output = connection->getOutput();
      std::shared_ptr<Variable> variable = input ? input->getVariable() : nullptr;
      if (!variable && output) variable = output->getVariable();
      if (!variable && input) variable = context->createVariable(input->getType());
      if (!variable) throw Exception("at code generation all connections should have variables");
      connection->setVariable(variable);
      context->addVariable(variable);
    }
    if (!orderValid_) {
      // Every connection once, only when one may have closed a cycle.
      if (cycleCheckDue_) computeExecutionOrder();
      cycleCheckDue_ = false;
      computeObservedOrder();
      orderValid_ = true;
    }
    for (Component* child : executionOrder_) child->generateCode(context);
    return;
  }
  if (connections_.empty()) {
    executionOrder_.clear();
    orderValid_ = true;
    return;
  }
  for (const std::shared_ptr<Connection>& connection : connections_) {
    const PortPtr input = connection->getInput();
    const PortPtr output = connection->getOutput();
    std::shared_ptr<Variable> variable = input ? input->getVariable() : nullptr;
    if (!variable && output) variable = output->getVariable();
    if (!variable && input) variable = context->createVariable(input->getType());
    connection->setVariable(variable);
  }
  for (const std::shared_ptr<Connection>& connection : connections_) {
    if (!connection->getVariable()) {
      throw Exception("at code generation all connections should have variables");
    }
    context->addVariable(connection->getVariable());
  }
  if (!orderValid_) {
    computeExecutionOrder();
    orderValid_ = true;
  }
  for (Component* child : executionOrder_) child->generateCode(context);
}

class Component::PerformScope {
 public:
  explicit PerformScope(const Component& component)
      : component_(component), outermost_(!component.performing_) {
    component_.performing_ = true;
  }
  ~PerformScope() {
    if (outermost_) component_.finishPerform();
  }

 private:
  const Component& component_;
  bool outermost_;
};

void Component::perform(ContextPtr context, std::optional<int> depth) const {
  PLIMO_SOFT_ASSERT(!performing_);
  // Clears the flag and applies deferred removals however perform ends.
  PerformScope scope(*this);
  // Unique across components: a child may belong to several parents, whose counts must not meet.
  performCount_ = performSerial.fetch_add(1, std::memory_order_relaxed) + 1;

  if (depth) {
    --*depth;
    PLIMO_SOFT_ASSERT(*depth >= 0);
  }
  if (action_) {
    ComponentPtr self = std::const_pointer_cast<Component>(shared_from_this());
    PLIMO_SOFT_ASSERT(self != nullptr);
    action_->perform(std::move(self), context);
  }
  // Indexing, not iterators: an action may re-prepare the graph, and a stale order may name
  // children that no longer exist, so it is reported and not run.
  for (size_t i = 0; i < executionOrder_.size(); ++i) {
    if (!orderValid_) {
      PLIMO_SOFT_ASSERT(orderValid_);
      continue;
    }
    Component* child = executionOrder_[i];
    // Read on demand earlier in this perform.
    if (child->performedIn_ == performCount_) continue;
    child->performedIn_ = performCount_;
    child->perform(context, depth);
  }
  PLIMO_SOFT_ASSERT(orderValid_);
}

void Component::performOnDemand(const ComponentPtr& child, ContextPtr context,
                                std::optional<int> depth, ObservedChildren observed) const {
  if (!child || child->performedIn_ == performCount_ || !children_.count(child)) return;
  // Left unmarked: perform still runs them.
  const auto left = [&](const Component* node) {
    return observed == ObservedChildren::kLeave && isObserved(node);
  };
  if (left(child.get())) return;
  PerformScope scope(*this);
  // Depth-first over the feeders, iteratively so that long chains cannot exhaust the stack;
  // marking a component when it is first met also ends the walk round a cycle not yet refused
  // by preparation.
  std::vector<std::pair<ComponentPtr, size_t>> stack;
  child->performedIn_ = performCount_;
  stack.emplace_back(child, 0);
  while (!stack.empty()) {
    const ComponentPtr node = stack.back().first;
    const size_t next = stack.back().second++;
    if (next < node->inputs_.size()) {
      const auto incoming = incoming_.find(node->inputs_[next].get());
      if (incoming == incoming_.end()) continue;
      const PortPtr source = incoming->second->getInput();
      ComponentPtr feeder = source ? source->getComponent() : nullptr;
      if (!feeder || feeder.get() == this || feeder->performedIn_ == performCount_ ||
          left(feeder.get())) {
        continue;
      }
      feeder->performedIn_ = performCount_;
      stack.emplace_back(std::move(feeder), 0);
      continue;
    }
    stack.pop_back();
    // Outside the order, the child was never prepared by this component's preparation.
    if (!node->orderValid_) node->generateCode(context);
    node->perform(context, depth);
  }
}

void Component::finishPerform() const {
  performing_ = false;
  if (deferredRemovals_.empty()) return;
  std::vector<ComponentPtr> removals;
  removals.swap(deferredRemovals_);
  // Components are only ever owned as non-const shared_ptr; perform is const towards callers.
  Component* self = const_cast<Component*>(this);
  for (const ComponentPtr& child : removals) self->removeNow(child);
}

}  // namespace plimo::composer
