// System properties kept in a key=value file, so a test or a simulated board can preset them.
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <string>

#include <cutils/properties.h>

namespace {

struct PropertyStore {
  std::mutex mutex;
  bool loaded = false;
  std::string loadedFrom;
  std::map<std::string, std::string> values;
};

// Allocated once and never deleted, so code that runs during static destruction can still use
// properties.
PropertyStore& store() {
  static PropertyStore* instance = new PropertyStore;
  return *instance;
}

const char* propertiesFile() { return getenv("ANDROID_PROPERTIES_FILE"); }

// Dropping '\r' lets files with CRLF line ends parse like others. Blank text gives an empty
// string.
std::string trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Requires: store().mutex held. Reloads when the file named by the environment changes.
void loadIfNeeded(PropertyStore& s) {
  const char* path = propertiesFile();
  const std::string current = path ? path : "";
  // Only the file's name is compared, not its content: an edit under the same name goes unseen
  // until the variable has pointed elsewhere for one call.
  if (s.loaded && s.loadedFrom == current) return;
  s.values.clear();
  s.loaded = true;
  s.loadedFrom = current;
  if (current.empty()) return;
  std::ifstream in(current);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    const size_t eq = text.find('=');
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". For a repeated key
    // the last line wins.
    if (eq == std::string::npos) continue;
    s.values[trim(text.substr(0, eq))] = trim(text.substr(eq + 1));
  }
}

// Requires: store().mutex held. Writes through a temporary file so readers never see half a file.
void save(const PropertyStore& s) {
  // With no file named, the set lives in memory only.
  if (s.loadedFrom.empty()) return;
  const std::string temporary = s.loadedFrom + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    // The file is rebuilt from the map: keys come out sorted, and comments or lines without '='
    // are not kept.
    for (const auto& [key, value] : s.values) out << key << '=' << value << '\n';
    if (!out) return;
  }
  // The inner block has closed the stream by now, so the buffered text is flushed before the new
  // file takes the old one's name.
  rename(temporary.c_str(), s.loadedFrom.c_str());
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  PropertyStore& s = store();
  std::string result = default_value ? default_value : "";
  if (key != nullptr) {
    std::lock_guard<std::mutex> lock(s.mutex);
    loadIfNeeded(s);
    auto found = s.values.find(key);
    if (found != s.values.end()) result = found->second;
  }
  // Leaves room for the NUL: at most 91 characters are copied, and the returned length is that of
  // the cut text.
  const size_t length = std::min(result.size(), static_cast<size_t>(PROPERTY_VALUE_MAX - 1));
  memcpy(value, result.data(), length);
  value[length] = '\0';
  return static_cast<int>(length);
}

extern "C" int property_set(const char* key, const char* value) {
  // A '=' or newline in the key would make the saved line parse as something else.
  if (key == nullptr || *key == '\0' || strchr(key, '=') || strchr(key, '\n')) return -1;
  const std::string text = value ? value : "";
  if (text.size() >= PROPERTY_VALUE_MAX || text.find('\n') != std::string::npos) return -1;
  PropertyStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Loading first keeps the file's other properties, since save writes out the whole map.
  loadIfNeeded(s);
  s.values[key] = text;
  save(s);
  return 0;
}
