// A native component in one step: the action over a function of the input values, whose result
// fills the outputs, added to the context's graph under a name. The tracking and camera modules
// build their multi-output sources (points, hands, insets) and their detector components so.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "effects-framework/fx/reactive/ComposerActionAdapter.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"

namespace plimo::fx::scripting::modules {

template <typename InputList, typename OutputList>
struct NativeComponent;

template <typename... In, typename... Out>
struct NativeComponent<reactive::Inputs<In...>, reactive::Outputs<Out...>> {
  using Action =
      reactive::ComposerActionAdapter_<reactive::Inputs<In...>, reactive::Outputs<Out...>>;

  template <typename F>
  static std::shared_ptr<reactive::details::ComponentHolder> add(reactive::ReactiveContext& context,
                                                                 F function,
                                                                 std::string_view name) {
    auto action = std::make_shared<Action>(
        std::make_shared<typename Action::FunctionType>(std::move(function)));
    return reactive::details::makeComponentHolder(
        context.graph(), reactive::details::portTypes<In...>(),
        reactive::details::portTypes<Out...>(), std::move(action), name);
  }
};

}  // namespace plimo::fx::scripting::modules
