/*
 * Answers the switch with a constant true, under C linkage.
 */
#include "graphkit/Optimizations.h"

extern "C" bool gs_getOptimizedResolverToField() { return true; }
