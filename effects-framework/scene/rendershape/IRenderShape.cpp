/*
 * Defines the virtual destructor that lets a shape be deleted through the interface.
 */
#include "effects-framework/scene/rendershape/IRenderShape.h"

namespace plimo::scene {

IRenderShape::~IRenderShape() = default;

}  // namespace plimo::scene
