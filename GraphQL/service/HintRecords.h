// The records that ride on queries (cache and consistency hints, the absolute start time) and
// on answer summaries (the source hint), held in layered information under their kName.
#pragma once

#include <cstdint>

#include "GraphQL/service/GraphQLServiceExport.h"
#include "ferlan/FerlanLayeredInformation.h"

namespace velkor::graphql {

// How old a cached answer may be: younger than cacheTtl is delivered, younger than
// freshCacheTtl ends the query. Nanoseconds.
struct GRAPHQLSERVICE_EXPORT GraphQLCacheHintParams : ferlan::LayeredObject {
  static constexpr const char* kName = "GraphQLCacheHintParams";
  GraphQLCacheHintParams(int64_t cacheTtl = 0, int64_t freshCacheTtl = 0)
      : cacheTtl(cacheTtl), freshCacheTtl(freshCacheTtl) {}
  ~GraphQLCacheHintParams() override;
  int64_t cacheTtl;
  int64_t freshCacheTtl;
};

// Whether a fresh answer ends the query (else the callbacks follow later changes), and whether
// a network answer is delivered in the version the consistency holds.
struct GRAPHQLSERVICE_EXPORT GraphQLConsistencyHintParams : ferlan::LayeredObject {
  static constexpr const char* kName = "GraphQLConsistencyHintParams";
  GraphQLConsistencyHintParams(bool terminateAfterFreshResponse = false,
                               bool deliverStoredVersion = false)
      : terminateAfterFreshResponse(terminateAfterFreshResponse),
        deliverStoredVersion(deliverStoredVersion) {}
  ~GraphQLConsistencyHintParams() override;
  bool terminateAfterFreshResponse;
  bool deliverStoredVersion;
};

// When the caller started the query: steady-clock nanoseconds.
struct GRAPHQLSERVICE_EXPORT GraphQLPerfAbsoluteStartTime : ferlan::LayeredObject {
  static constexpr const char* kName = "GraphQLPerfAbsoluteStartTime";
  explicit GraphQLPerfAbsoluteStartTime(int64_t time = 0) : time(time) {}
  ~GraphQLPerfAbsoluteStartTime() override;
  int64_t time;
};

// Where an answer came from, and whether it is fresh.
struct GRAPHQLSERVICE_EXPORT GraphQLSourceHintSummaryInfo : ferlan::LayeredObject {
  static constexpr const char* kName = "GraphQLSourceHintSummaryInfo";
  enum Source { kCache = 0, kNetwork = 1, kConsistency = 2 };
  GraphQLSourceHintSummaryInfo(bool fresh = false, int source = kCache)
      : fresh(fresh), source(source) {}
  ~GraphQLSourceHintSummaryInfo() override;
  bool fresh;
  int source;
};

}  // namespace velkor::graphql
