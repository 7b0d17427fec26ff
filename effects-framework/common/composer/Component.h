// A node of the composer dataflow graph: typed input and output ports, owned children wired
// port to port, and an optional action. Preparation (generateCode) binds a variable to every
// connection and fixes the children's execution order; perform runs the actions in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Action.h"
#include "effects-framework/common/composer/Context.h"
#include "effects-framework/common/composer/Port.h"

namespace plimo::composer {

// Requires: owned by a std::shared_ptr before any operation that adopts ports or performs
// (std::bad_weak_ptr otherwise). One thread at a time builds, prepares and performs a graph.
class FXENGINE_EXPORT Component : public std::enable_shared_from_this<Component> {
 public:
  // One port per type; the ports are adopted on first hand-out, not here.
  Component(std::vector<PortType> inputTypes, std::vector<PortType> outputTypes,
            std::string_view name);
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  virtual void setAction(std::shared_ptr<Action> action);
  // Gives this component a port standing for a child's port and connects the two; empty when no
  // child has the port.
  virtual PortPtr exposePort(PortPtr childPort);
  // Data flows from `input` (one of this component's inputs or a child's output) to `output`
  // (one of its outputs or a child's input); a destination keeps only its newest connection.
  // Throws Exception "invalid input specified" / "invalid output specified".
  virtual void connect(PortPtr input, PortPtr output);
  // Binds variables to every connection, registers them with `context`, computes the execution
  // order when it is stale, then prepares the ordered children. Throws Exception on a cycle.
  virtual void generateCode(ContextPtr context);
  virtual void addComponent(ComponentPtr child);
  // Drops the child with its connections and the ports of this component that stood for its
  // ports. During perform the removal is reported and happens when perform ends.
  virtual void removeComponent(ComponentPtr child);

  // Ports, adopted by this component as they are handed out.
  const std::vector<PortPtr>& getInputs() const;
  const std::vector<PortPtr>& getOutputs() const;
  // Throws std::out_of_range past the end.
  PortPtr getInput(unsigned index) const;
  PortPtr getOutput(unsigned index) const;
  PortPtr addInput(int32_t kind, int32_t baseType, int32_t count, bool adopt);
  PortPtr addOutput(int32_t kind, int32_t baseType, int32_t count, bool adopt);
  // A new adopted port of the variable's type with the variable bound to it.
  PortPtr exposeInputVariable(std::shared_ptr<Variable> variable);
  PortPtr exposeVariable(std::shared_ptr<Variable> variable);
  void removeInput(const PortPtr& port);
  void removeOutput(const PortPtr& port);

  bool isValidInput(const PortPtr& port) const;
  bool isValidOutput(const PortPtr& port) const;

  // Runs the action, then the ordered children with the same context. A depth of n allows this
  // component and n − 1 levels below it; deeper levels are reported. A stale order (changed
  // connections since the last preparation) is reported and its children are not performed.
  // Allocates nothing on a prepared graph.
  void perform(ContextPtr context, std::optional<int> depth) const;
  // Which children a run on demand may run besides the unobserved ones.
  enum class ObservedChildren {
    kRun,
    // An observed child is stepped by perform only; it and what feeds only it keep what the
    // last perform left (a child marked since then holds its ports' initial values).
    kLeave,
  };
  // Brings one child up to date outside the running order, for a read of its outputs: first
  // each child feeding it, directly or not, then the child, each with `depth` and only if it has
  // not run since this component's last perform. So a child nothing is connected to, or one
  // connected since the last preparation, runs when read and at most once per perform; a child
  // the order runs already is not run again. Does nothing for a component that is not a child.
  // Throws what an action throws.
  void performOnDemand(const ComponentPtr& child, ContextPtr context, std::optional<int> depth,
                       ObservedChildren observed = ObservedChildren::kRun) const;

  // In observed mode perform runs only the observed children that take part in a connection and
  // what feeds them; the rest runs on demand (performOnDemand). Preparation then gives variables
  // only to connections made since the last pass, and orders only what perform runs, so
  // children nothing observes cost nothing per pass. A child's mark goes with the child.
  void setObservedMode(bool on);
  void observe(const ComponentPtr& child);
  bool isObserved(const Component* child) const { return observed_.count(child) != 0; }

  const std::string& getName() const { return name_; }
  const std::unordered_set<ComponentPtr>& getChildren() const { return children_; }
  const std::unordered_set<std::shared_ptr<Connection>>& getConnections() const {
    return connections_;
  }
  // The children in the order perform runs them; valid only while isOrderValid().
  const std::vector<Component*>& getExecutionOrder() const { return executionOrder_; }
  bool isOrderValid() const { return orderValid_; }

 private:
  void adopt(const PortPtr& port) const;
  // The child owning `port` among the given side of its ports, or none.
  bool isChildPort(const PortPtr& port, bool input) const;
  void computeExecutionOrder();
  void computeObservedOrder();
  bool takesPartInConnection(const Component& child) const;
  bool feedsAnything(const Component& child) const;
  void removeNow(const ComponentPtr& child);
  void forget(const std::shared_ptr<Connection>& connection);
  // Marks this component performing; the outermost mark's end applies deferred removals.
  class PerformScope;
  void finishPerform() const;

  std::unordered_set<std::shared_ptr<Connection>> connections_;
  // The connections ending at and leaving each port, so connecting and removing a child cost
  // its own connections only, not a scan of the graph nor of the others a shared source feeds.
  std::unordered_map<const Port*, std::shared_ptr<Connection>> incoming_;
  std::unordered_map<const Port*, std::unordered_set<std::shared_ptr<Connection>>> outgoing_;
  std::vector<Component*> executionOrder_;
  bool observedMode_ = false;
  // Each observed child with the number of its mark: perform runs them in the order marked.
  std::unordered_map<const Component*, uint64_t> observed_;
  uint64_t observeSerial_ = 0;
  // Connections made since the last preparation, which gives them their variables.
  std::vector<std::shared_ptr<Connection>> unprepared_;
  // A connection into a child that already fed others may have closed a cycle outside what
  // perform runs: the next preparation checks every connection once.
  bool cycleCheckDue_ = false;
  bool orderValid_ = false;
  mutable bool performing_ = false;
  // The number of this component's latest perform, unique among all performs; a child
  // remembers the number of the one it last ran in.
  mutable uint64_t performCount_ = 0;
  static constexpr uint64_t kNeverPerformed = ~uint64_t{0};
  mutable uint64_t performedIn_ = kNeverPerformed;
  // Removals asked for while performing, applied when the outermost perform ends.
  mutable std::vector<ComponentPtr> deferredRemovals_;
  std::unordered_set<ComponentPtr> children_;
  std::vector<PortPtr> inputs_;
  std::vector<PortPtr> outputs_;
  std::string name_;
  std::shared_ptr<Action> action_;
};

}  // namespace plimo::composer
