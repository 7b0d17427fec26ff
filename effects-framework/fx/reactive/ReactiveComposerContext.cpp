/*
 * Neither override keeps state or reads its argument, so the one process-wide instance can serve
 * every ReactiveContext: evaluating one graph leaves nothing behind in it for another graph to
 * find.
 */
#include "effects-framework/fx/reactive/ReactiveComposerContext.h"

#include "effects-framework/common/composer/Variable.h"

namespace plimo::fx::reactive {
namespace {

constexpr int32_t kPlainKind = 0;
constexpr int32_t kScalarBaseType = 3;

}  // namespace

std::shared_ptr<composer::Variable> ReactiveComposerContext::createVariable(composer::PortType) {
  return std::make_shared<composer::Variable>(kPlainKind, kScalarBaseType, 1, std::string(),
                                              std::string(), std::string(), 0, 0);
}

void ReactiveComposerContext::addVariable(std::shared_ptr<composer::Variable>) {}

ReactiveComposerContext::~ReactiveComposerContext() {}

}  // namespace plimo::fx::reactive
