/*
 * Defines the exception's constructor, which fixes its message, and its destructor.
 */
#include "GraphStore/async/InvalidatedException.h"

namespace velkor::mobile::graphstore {

InvalidatedException::InvalidatedException() : Exception("invalidated") {}
InvalidatedException::~InvalidatedException() = default;

}  // namespace velkor::mobile::graphstore
