/*
 * Defines the destructors of both interfaces out of line, in one translation unit.
 */
#include "effects-framework/fx/IViewport.h"

namespace plimo::fx {

IVisibilityFilter::~IVisibilityFilter() = default;
IViewport::~IViewport() = default;

}  // namespace plimo::fx
