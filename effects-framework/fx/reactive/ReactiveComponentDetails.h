// The pieces every reactive component is made of: the graph of one executor with its structure
// lock, the shared holder of one component with what feeds its inputs, signals over outputs,
// and the type-checked bindings of outputs (signals) and inputs (sinks).
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Action.h"
#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/PortType.h"
#include "effects-framework/common/composer/PortValue.h"
#include "effects-framework/common/shared_ref.h"

namespace plimo::fx::reactive::details {

// The root component of one executor's reactive components. While a tick holds the structure
// lock, removals wait until the unlock; additions and connections take effect at once.
// Requires: used on the rendering thread only; the lock is a re-entrancy guard, not a mutex.
class FXENGINE_EXPORT ReactiveGraph {
 public:
  explicit ReactiveGraph(composer::ComponentPtr root);
  ReactiveGraph(const ReactiveGraph&) = delete;
  ReactiveGraph& operator=(const ReactiveGraph&) = delete;

  void doLockStructure();
  // Applies the removals queued while locked, in the order they were asked for.
  void doUnlockStructure();

  // A component that keeps state or acts on the world (runsEveryTick) runs in every tick from
  // now on, read or not; the others run when read or when they feed one of those.
  void addComponent(composer::ComponentPtr component);
  void removeComponent(composer::ComponentPtr component);
  // Throws composer::Exception for ports outside the graph; nothing changes then.
  void connect(composer::PortPtr output, composer::PortPtr input);
  // Brings a component's outputs up to date for a direct read: a component the tick has not run
  // since it began (one nothing is connected to, or one made since) runs now, after what feeds
  // it, and at most once per tick. One that runs every tick is stepped by the tick only, so a
  // read never moves its state: made since the last tick, it holds its initial values (0.0, an
  // empty queue, the identity) until the next tick steps it for the first time, as it would
  // unread. Throws what an action throws.
  void evaluateForRead(const composer::ComponentPtr& component) const;

  // Runs the sources that run every tick (runsEveryTick, EveryTickComponents.h) which the
  // tick's order left out because nothing consumes them. The others that run every tick are
  // in that order with what feeds them.
  void performDrains(const composer::ContextPtr& context) const;

  const composer::ComponentPtr& root() const { return root_; }
  bool isLocked() const { return locked_; }

 private:
  void removeNow(const composer::ComponentPtr& component);

  composer::ComponentPtr root_;
  std::vector<composer::ComponentPtr> pendingRemovals_;
  bool locked_ = false;
  std::unordered_set<composer::ComponentPtr> drains_;
};

using ReactiveGraphPtr = std::shared_ptr<ReactiveGraph>;

class ComponentHolder;

// An untyped reference to one output of one held component.
struct DynamicallyTypedSignal_ {
  std::shared_ptr<ComponentHolder> holder;
  unsigned outputIndex = 0;
};

// Shared owner of one component of the graph: the component is in the graph exactly as long as
// the holder lives. Input slots keep the holders that feed each input alive.
class FXENGINE_EXPORT ComponentHolder {
 public:
  ComponentHolder(ReactiveGraphPtr graph, std::vector<composer::PortType> inputTypes,
                  std::vector<composer::PortType> outputTypes,
                  std::shared_ptr<composer::Action> action, std::string_view name);
  ComponentHolder(const ComponentHolder&) = delete;
  ComponentHolder& operator=(const ComponentHolder&) = delete;
  ~ComponentHolder();

  // Connects the signal's output to input `inputIndex`, replacing its previous connection.
  // Throws std::out_of_range for a bad index, composer::Exception for a foreign graph.
  void connect(unsigned inputIndex, DynamicallyTypedSignal_ signal);

  const ReactiveGraphPtr& graph() const { return graph_; }
  const std::shared_ptr<composer::Component>& component() const { return component_; }

 private:
  ReactiveGraphPtr graph_;
  std::vector<std::optional<DynamicallyTypedSignal_>> inputConnections_;
  std::shared_ptr<composer::Component> component_;
};

// A new component in the graph (added at once, also during a tick).
FXENGINE_EXPORT std::shared_ptr<ComponentHolder> makeComponentHolder(
    ReactiveGraphPtr graph, std::vector<composer::PortType> inputTypes,
    std::vector<composer::PortType> outputTypes, std::shared_ptr<composer::Action> action,
    std::string_view name);

// What every signal handle owns: a reference to one output of one held component.
class FXENGINE_EXPORT ISignalImpl {
 public:
  virtual unique_ref<ISignalImpl> clone() const = 0;
  // Reports a soft error when the signal belongs to another graph.
  virtual DynamicallyTypedSignal_ getSignal(const ReactiveGraphPtr& graph) const = 0;
  // A copy of the output's value as of the latest tick, evaluating the producer first when
  // the tick did not run it and it keeps no state (ReactiveGraph::evaluateForRead);
  // std::out_of_range for a bad index.
  virtual composer::PortValue getValue() const = 0;
  virtual ~ISignalImpl();
};

// An output binding whose value type has been checked.
using CheckedOutput = std::pair<std::shared_ptr<ComponentHolder>, unsigned>;

class FXENGINE_EXPORT RealSignalImpl : public ISignalImpl {
 public:
  explicit RealSignalImpl(CheckedOutput output);

  unique_ref<ISignalImpl> clone() const override;
  DynamicallyTypedSignal_ getSignal(const ReactiveGraphPtr& graph) const override;
  composer::PortValue getValue() const override;

 private:
  std::shared_ptr<ComponentHolder> holder_;
  unsigned outputIndex_;
};

// A bound input of one held component; connecting does not compare the signal's type.
class FXENGINE_EXPORT TypedInput {
 public:
  TypedInput(std::shared_ptr<ComponentHolder> holder, unsigned inputIndex);

  // Reports a soft error and connects nothing for an empty signal; the signal stays with the
  // caller.
  void connect(const unique_ref<ISignalImpl>& signal) const;

  const std::shared_ptr<ComponentHolder>& holder() const { return holder_; }
  unsigned inputIndex() const { return inputIndex_; }

 private:
  std::shared_ptr<ComponentHolder> holder_;
  unsigned inputIndex_;
};

class ScalarInput : public TypedInput {
  using TypedInput::TypedInput;
};
class EventInput : public TypedInput {
  using TypedInput::TypedInput;
};
class StringInput : public TypedInput {
  using TypedInput::TypedInput;
};
class BooleanInput : public TypedInput {
  using TypedInput::TypedInput;
};
class TransformInput : public TypedInput {
  using TypedInput::TypedInput;
};

// The signals of one composite value; copies clone every member.
struct FXENGINE_EXPORT SignalPair {
  unique_ref<ISignalImpl> width;
  unique_ref<ISignalImpl> height;
  SignalPair copy() const;
};
struct FXENGINE_EXPORT SignalTriple {
  unique_ref<ISignalImpl> x;
  unique_ref<ISignalImpl> y;
  unique_ref<ISignalImpl> z;
  SignalTriple copy() const;
};
struct FXENGINE_EXPORT SignalQuad {
  unique_ref<ISignalImpl> top;
  unique_ref<ISignalImpl> left;
  unique_ref<ISignalImpl> bottom;
  unique_ref<ISignalImpl> right;
  SignalQuad copy() const;
};

// Port type lists.
FXENGINE_EXPORT std::vector<composer::PortType> emptyPortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> scalarPortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> eventQueuePortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> transformPortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> booleanPortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> scalarPairPortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> scalarTriplePortTypes();
FXENGINE_EXPORT std::vector<composer::PortType> scalarQuadPortTypes();

// std::out_of_range for a bad index.
FXENGINE_EXPORT composer::PortType inputPortType(const std::shared_ptr<ComponentHolder>& holder,
                                                 unsigned inputIndex);
// Throws std::runtime_error "Can't create a signal from a a component output port of different
// type." when output `outputIndex` is not of the given type.
FXENGINE_EXPORT CheckedOutput checkedOutput(std::shared_ptr<ComponentHolder> holder,
                                            unsigned outputIndex, int32_t kind, int32_t baseType,
                                            int32_t count);
// Throw std::runtime_error "Can't create a sink from a a component input port of different
// type." when the input is not of the binder's type.
FXENGINE_EXPORT ScalarInput checkedScalarInput(std::shared_ptr<ComponentHolder> holder,
                                               unsigned inputIndex);
FXENGINE_EXPORT EventInput checkedEventInput(std::shared_ptr<ComponentHolder> holder,
                                             unsigned inputIndex);
FXENGINE_EXPORT StringInput checkedStringInput(std::shared_ptr<ComponentHolder> holder,
                                               unsigned inputIndex);
FXENGINE_EXPORT BooleanInput checkedBooleanInput(std::shared_ptr<ComponentHolder> holder,
                                                 unsigned inputIndex);
FXENGINE_EXPORT TransformInput checkedTransformInput(std::shared_ptr<ComponentHolder> holder,
                                                     unsigned inputIndex);
// The same check for the input types script modules bind.
FXENGINE_EXPORT void checkInputType(const std::shared_ptr<ComponentHolder>& holder,
                                    unsigned inputIndex, const composer::PortType& expected);

}  // namespace plimo::fx::reactive::details
