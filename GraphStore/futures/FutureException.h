// The errors of promises, futures and result holders. They live in one shared library, so a
// failure made by one graph deliverable is caught by its type in another.
#pragma once

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "GraphStore/futures/FuturesExport.h"

namespace wemble {

class GRAPHFUTURES_EXPORT FutureException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
  ~FutureException() override;
};

// "No state": the promise or future was moved from.
class GRAPHFUTURES_EXPORT NoState : public FutureException {
 public:
  NoState();
  ~NoState() override;
};

class GRAPHFUTURES_EXPORT PromiseAlreadySatisfied : public FutureException {
 public:
  PromiseAlreadySatisfied();
  ~PromiseAlreadySatisfied() override;
};

class GRAPHFUTURES_EXPORT FutureAlreadyRetrieved : public FutureException {
 public:
  FutureAlreadyRetrieved();
  ~FutureAlreadyRetrieved() override;
};

// The promise went away without a result: "Broken promise for type name `<typeid name>`".
class GRAPHFUTURES_EXPORT BrokenPromise : public FutureException {
 public:
  explicit BrokenPromise(const std::string& typeName);
  explicit BrokenPromise(const char* typeName);
  ~BrokenPromise() override;

  template <class T>
  static BrokenPromise forType() {
    return BrokenPromise(typeid(T).name());
  }
};

class GRAPHFUTURES_EXPORT TryException : public std::logic_error {
 public:
  TryException();
  ~TryException() override;

 protected:
  explicit TryException(const char* message);
};

// The result holder holds nothing yet.
class GRAPHFUTURES_EXPORT UsingUninitializedTry : public TryException {
 public:
  UsingUninitializedTry();
  ~UsingUninitializedTry() override;
};

}  // namespace wemble
