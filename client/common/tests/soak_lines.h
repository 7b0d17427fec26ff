// The soak child's report lines, written by the child and read by the soak test: one line per
// mutation before it is asked ("intent") and one after its answer ("ack", or "failed"), each
// "<word> key=value ...", with the state the mutation leaves its item in. Content written by the
// soak is made from its mutation number and size, so the test can make it again.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace brannic::testing {

// What one mutation leaves its item in; "parent" is a stable id or "root".
struct SoakItemState {
  int64_t stable_id = 0;  // 0 for a create's intent: not known before the answer
  std::string kind;       // "folder" or "file"
  std::string title;
  std::string parent = "root";
  bool trashed = false;
  bool deleted = false;
  std::string content;  // "<number>:<size>" of the last write, empty before one
  int64_t source = 0;   // a copy's: the stable id of the file it copies

  bool SameAs(const SoakItemState& other) const {
    return title == other.title && parent == other.parent && trashed == other.trashed &&
           deleted == other.deleted;
  }
};

struct SoakLine {
  std::string word;  // "started", "intent", "ack", "failed", "done"
  int64_t number = -1;
  std::string mutation;  // "create", "copy", "rename", "move", "trash", "delete", "write"
  SoakItemState item;
};

inline std::string FormatSoakLine(const std::string& word, int64_t number,
                                  const std::string& mutation, const SoakItemState& item) {
  std::ostringstream line;
  line << word << " n=" << number << " op=" << mutation << " sid=" << item.stable_id
       << " kind=" << item.kind << " title=" << item.title << " parent=" << item.parent
       << " trashed=" << item.trashed << " deleted=" << item.deleted
       << " content=" << (item.content.empty() ? "-" : item.content);
  if (item.source != 0) line << " source=" << item.source;
  return line.str();
}

inline SoakLine ParseSoakLine(const std::string& text) {
  SoakLine line;
  std::istringstream words(text);
  words >> line.word;
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    if (key == "n") line.number = std::stoll(value);
    if (key == "op") line.mutation = value;
    if (key == "sid") line.item.stable_id = std::stoll(value);
    if (key == "kind") line.item.kind = value;
    if (key == "title") line.item.title = value;
    if (key == "parent") line.item.parent = value;
    if (key == "trashed") line.item.trashed = value == "1";
    if (key == "deleted") line.item.deleted = value == "1";
    if (key == "content") line.item.content = value == "-" ? "" : value;
    if (key == "source") line.item.source = std::stoll(value);
  }
  return line;
}

// The bytes of a soak write: "<number>:<size>".
inline std::string SoakContent(const std::string& tag) {
  const size_t colon = tag.find(':');
  const uint64_t number = std::stoull(tag.substr(0, colon));
  const size_t size = std::stoull(tag.substr(colon + 1));
  std::string bytes(size, '\0');
  uint64_t x = number * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace brannic::testing
