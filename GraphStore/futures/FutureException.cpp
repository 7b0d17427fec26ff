/*
 * Defines the constructors that fix each error's message, and the destructors out of line, which
 * on ABIs with key functions keeps each class's vtable and type information in this one unit.
 */
#include "GraphStore/futures/FutureException.h"

namespace wemble {

FutureException::~FutureException() = default;

NoState::NoState() : FutureException("No state") {}
NoState::~NoState() = default;

PromiseAlreadySatisfied::PromiseAlreadySatisfied() : FutureException("Promise already satisfied") {}
PromiseAlreadySatisfied::~PromiseAlreadySatisfied() = default;

FutureAlreadyRetrieved::FutureAlreadyRetrieved() : FutureException("Future already retrieved") {}
FutureAlreadyRetrieved::~FutureAlreadyRetrieved() = default;

BrokenPromise::BrokenPromise(const std::string& typeName)
    : FutureException("Broken promise for type name `" + typeName + '`') {}
BrokenPromise::BrokenPromise(const char* typeName) : BrokenPromise(std::string(typeName)) {}
BrokenPromise::~BrokenPromise() = default;

// Delegates to the protected constructor, through which UsingUninitializedTry passes its own text.
// Neither is a FutureException, so a handler for that type misses both.
TryException::TryException() : TryException("exception(): Try does not contain an exception") {}
TryException::TryException(const char* message) : std::logic_error(message) {}
TryException::~TryException() = default;

UsingUninitializedTry::UsingUninitializedTry() : TryException("Using uninitialized try") {}
UsingUninitializedTry::~UsingUninitializedTry() = default;

}  // namespace wemble
