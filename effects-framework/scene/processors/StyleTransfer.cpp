/*
 * Holds the interface's out-of-line destructor, which gives its vtable a home.
 */
#include "effects-framework/scene/processors/StyleTransfer.h"

namespace plimo::scene {

IStyleTransferProcessor::~IStyleTransferProcessor() = default;

}  // namespace plimo::scene
