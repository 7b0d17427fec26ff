// The base of every JSON object of the remote files API: a view of a jsoncpp value that the
// caller owns, loaded from and written to readers and streams.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <json/value.h>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

// JSON text with every escape of a lone UTF-16 surrogate ("\ud800" without its pair) replaced
// by the escape of U+FFFD; everything else, other escapes included, as it stands.
SPARRIN_EXPORT std::string ReplaceUnpairedSurrogateEscapes(const std::string& text);

class SPARRIN_EXPORT JsonCppData {
 public:
  // A mutable view; the value must outlive it.
  explicit JsonCppData(Json::Value* value);
  // A read-only view: loading or clearing it is a fatal check failure.
  explicit JsonCppData(const Json::Value& value);
  virtual ~JsonCppData();

  virtual void Clear();
  // Reads the whole reader and parses it (no comments); INVALID_ARGUMENT with jsoncpp's messages
  // when it does not parse, the reader's status when it fails.
  virtual Status LoadFromJsonReader(DataReader* reader);
  // The value as one line of JSON.
  virtual std::unique_ptr<DataReader> MakeJsonReader() const;
  // Parses the stream, comments allowed.
  virtual Status LoadFromJsonStream(std::istream* stream);
  // Writes the value indented by tabs; UNKNOWN "Error storing JSON" when the stream fails.
  virtual Status StoreToJsonStream(std::ostream* stream) const;

  const Json::Value& value() const { return *value_; }
  Json::Value* MutableValue();
  bool is_mutable() const { return is_mutable_; }

 private:
  Json::Value* value_;
  bool is_mutable_;
};

}  // namespace sparrin::client
