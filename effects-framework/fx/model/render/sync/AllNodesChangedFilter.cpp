/*
 * Defines the change filter's virtual destructor in one translation unit.
 */
#include "effects-framework/fx/model/render/sync/AllNodesChangedFilter.h"

namespace plimo::fx {

INodeChangeFilter::~INodeChangeFilter() = default;

}  // namespace plimo::fx
