// Layout updaters: copy a planar object's layout properties into its node's layout element, by
// the element's kind and then the object's kind, when a property that matters there changed or
// the output size did; they report whether they changed the element.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/sync/Changes.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/ui/LayoutElement.h"

namespace plimo::fx {

// The property identifiers of planar objects, as their change reports carry them.
struct FXENGINE_EXPORT PlanarPropertyIds {
  int32_t identifier, name, hidden, layerIdentifier, width, height, xOffset, yOffset, marginStart,
      marginEnd, marginTop, marginBottom, scalingOption, transform, verticalAlignment,
      horizontalAlignment, children;
  int32_t minWidth, maxWidth, minHeight, maxHeight, flexGrow, flexShrink, aspectRatio, flexBasis,
      align, flexDirection, flexWrap, justifyContent, alignItems, alignContent;
  int32_t imageMaterialIdentifier;
  int32_t color, textMaterialIdentifier, font, text, isDynamicText, fontSize, spacing, lineSpacing,
      scaleToFit, maxLines, alignment;
};
FXENGINE_EXPORT const PlanarPropertyIds& planarPropertyIds();

// Applies `object`'s layout to `element`; true when the element changed. A combination without
// an updater (any object on the root element; a div, image or text on a flex element; a flex
// item on a flex container element) throws InvariantException "LayoutUpdater needs to be
// specified for given model-layout combination".
FXENGINE_EXPORT bool updateLayout(const IChanges& changes, const scene::ViewParams& viewParams,
                                  const model::PlanarObject& object, scene::LayoutElement& element);

}  // namespace plimo::fx
