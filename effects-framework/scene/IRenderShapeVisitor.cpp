/*
 * Gives the visitor interface's virtual destructor its one out-of-line definition.
 */
#include "effects-framework/scene/IRenderShapeVisitor.h"

namespace plimo::scene {

IRenderShapeVisitor::~IRenderShapeVisitor() = default;

}  // namespace plimo::scene
