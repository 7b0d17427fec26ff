// Layout values: the document's lengths (Dimen: px, dp, percent, ldp) as the layout's points and
// percent, the density units scaled by the view's pixel scale.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/ui/Dimension.h"

namespace plimo::fx::model {

// Units outside 0 to 3 throw std::runtime_error "unhandled value".
FXENGINE_EXPORT scene::Dimension toLayoutValue(const Dimen& value, const scene::ViewParams& view);
// The converted length resolved against `reference`.
FXENGINE_EXPORT float resolveLayoutValue(const Dimen& value, const scene::ViewParams& view,
                                         float reference);

}  // namespace plimo::fx::model
