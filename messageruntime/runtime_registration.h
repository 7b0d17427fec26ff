// The message runtime's load-time registration: its eleven schema files, in a fixed order, with
// the generated descriptor database and the generated message factory, and the table of field
// type names. Descriptors are built only when first looked up.
#pragma once

#include <string>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "messageruntime/descriptor.h"

namespace morrin {
namespace protobuf {
namespace internal {

// Runs once; the library's static initialiser calls it, and so does the first use of the
// generated pool or factory (a static link may leave the initialiser out).
FILESYNC_EXPORT void RegisterRuntimeSchemaFiles();

// "double" to "sint64": the 16 names of field types that are written as a word.
FILESYNC_EXPORT const std::unordered_map<std::string, FieldDescriptor::Type>& FieldTypeNames();

// For the library's load test: whether the generated database holds a file, whether the
// generated pool has built it, and a lookup that builds it.
FILESYNC_EXPORT bool GeneratedDatabaseHasFile(const std::string& name);
FILESYNC_EXPORT bool GeneratedPoolHasBuiltFile(const std::string& name);
FILESYNC_EXPORT bool GeneratedPoolFindsFile(const std::string& name);

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
