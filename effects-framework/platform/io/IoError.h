// Errors of the engine's streams. FileIoError also names the file and keeps the errno value read
// when the failure was detected.
#pragma once

#include <exception>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::platform {

class FXENGINE_EXPORT IoError : public std::exception {
 public:
  explicit IoError(std::string message) : message_(std::move(message)) {}
  ~IoError() override;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class FXENGINE_EXPORT FileIoError : public IoError {
 public:
  FileIoError(std::string message, std::string path, int errorNumber)
      : IoError(std::move(message)), path_(std::move(path)), errorNumber_(errorNumber) {}
  ~FileIoError() override;

  const std::string& path() const { return path_; }
  int errorNumber() const { return errorNumber_; }

 private:
  std::string path_;
  int errorNumber_;
};

}  // namespace plimo::platform
