/*
 * Converts document lengths to layout dimensions, where percentages stay relative until
 * resolveLayoutValue supplies a reference.
 */
#include "effects-framework/fx/model/LayoutValues.h"

#include <stdexcept>

namespace plimo::fx::model {

scene::Dimension toLayoutValue(const Dimen& value, const scene::ViewParams& view) {
  switch (value.unit) {
    case Dimen::Unit::Px:
      return scene::Dimension(value.value);
    case Dimen::Unit::Dp:
      // With a dpScale() of 3, 10 dp becomes 30.
      return scene::Dimension(value.value * view.dpScale());
    case Dimen::Unit::Percent:
      return scene::Dimension::percent(value.value);
    case Dimen::Unit::Ldp:
      return scene::Dimension(value.value * view.ldpScale());
  }
  // Reached only when the unit holds a number that matches no enumerator.
  throw std::runtime_error("unhandled value");
}

float resolveLayoutValue(const Dimen& value, const scene::ViewParams& view, float reference) {
  return toLayoutValue(value, view).resolve(reference);
}

}  // namespace plimo::fx::model
