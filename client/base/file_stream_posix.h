// The system calls under FileStream, each logging its own failure with the system's message.
#pragma once

#include <cstdint>
#include <string>

namespace brannic::posix {

// Returns the descriptor, or -1 with errno set (ENOENT is not logged).
int Open(const std::string& path, int flags);
// Each returns 0, or errno after logging it.
int SetFilePosition(int descriptor, int64_t offset, const std::string& path);
int Close(int descriptor, const std::string& path);
// False after logging a failure; `error` is errno then (0 for a short write).
bool Write(int descriptor, const uint8_t* data, int64_t size, const std::string& path, int* error);

}  // namespace brannic::posix
