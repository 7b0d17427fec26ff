// The current value of a composer port. Only the reactive graph reads it; shader ports keep the
// default 0.0. A port holds the alternative of its base type from its creation on.
#pragma once

#include <boost/variant.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/PortType.h"
#include "effects-framework/common/composer/ReactiveValues.h"

namespace plimo::composer {

using PortValue =
    boost::variant<fx::reactive::Scalar, fx::reactive::String, fx::reactive::EventQueue,
                   fx::reactive::Boolean, fx::reactive::TransformMatrix>;

// 0.0, empty text, false, an empty queue or the identity, by base type; 0.0 for shader types.
FXENGINE_EXPORT PortValue defaultPortValue(const PortType& type);

}  // namespace plimo::composer
