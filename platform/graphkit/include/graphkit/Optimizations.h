// Process-wide switches of the graph utilities. Each answers the same for the life of the
// process.
#pragma once

// True when a shape field whose alias equals its field name may keep a single name piece.
extern "C" bool gs_getOptimizedResolverToField();
