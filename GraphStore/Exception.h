// The exceptions of the graph store: a general one, the field-type mismatch whose text names the
// requested and the stored type code, and the signal of an incomplete fragment.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "GraphStore/GraphCoreExport.h"

namespace velkor::mobile::graphstore {

class GRAPHCORE_EXPORT Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message);
  explicit Exception(const char* message);
  ~Exception() override;
};

// "mismatch type: requested `s', have `i'"
class GRAPHCORE_EXPORT MismatchException : public Exception {
 public:
  MismatchException(char requested, char stored);
  ~MismatchException() override;
};

}  // namespace velkor::mobile::graphstore

// Thrown by a strict lookup walk when the fragment lacks a field its shape asks for.
class GRAPHCORE_EXPORT IncompleteFragmentException : public std::exception {
 public:
  ~IncompleteFragmentException() override;
};
