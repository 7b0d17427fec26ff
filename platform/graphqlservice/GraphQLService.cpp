/*
 * Defines the virtual destructors out of line, so each class's vtable has one home.
 */
#include "graphqlservice/GraphQLService.h"

namespace velkor::graphql {

GraphQLSourceHintSummaryInfo::~GraphQLSourceHintSummaryInfo() = default;
GraphQLService::Callbacks::~Callbacks() = default;
GraphQLConsistency::~GraphQLConsistency() = default;

}  // namespace velkor::graphql
