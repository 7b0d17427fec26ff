/*
 * Finds placeholders in a text, answers them from named sources and puts the formatted answers
 * back. parsePlaceholders produces the records, and substitutePlaceholders passes each through
 * resolve and applyCaseFormat before replacing its matched text. resolve asks a source once per
 * key, subkey and arguments and keeps the answer; from then on only refresh asks again, and it
 * signals the key when the answer differs. A text that was substituted earlier therefore has to be
 * substituted again after such a signal.
 */
#include "effects-framework/fx/model/render/DynamicTextSource.h"

#include <cctype>
#include <functional>
#include <utility>

namespace plimo::fx {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
// What the pattern's "." refuses.
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Parses one placeholder whose "${" starts at `start`; the end of the match on success.
std::optional<size_t> parseAt(const std::string& text, size_t start, Placeholder& out) {
  // Reads the parts in their fixed order. In "${DATE[day](x):uppercase|none}" the key ends at
  // index 6, the subkey's "]" is at 10, the ")" at 13, the format ends at 24 and the closing brace
  // is at 29, so the result is 30. On failure the output may be partly filled and must not be
  // used.
  const size_t n = text.size();
  size_t i = start + 2;
  const size_t keyStart = i;
  while (i < n && isUpper(text[i])) ++i;
  if (i == keyStart) return std::nullopt;
  out = Placeholder();
  out.key = text.substr(keyStart, i - keyStart);
  if (i < n && text[i] == '[') {
    const size_t from = i + 1;
    size_t j = from;
    while (j < n && isLower(text[j])) ++j;
    if (j == from || j >= n || text[j] != ']') return std::nullopt;
    out.subKey = text.substr(from, j - from);
    i = j + 1;
  }
  if (i < n && text[i] == '(') {
    const size_t from = i + 1;
    size_t j = from;
    while (j < n && text[j] != ')') ++j;
    // Empty arguments are refused, as are an empty subkey and an empty format: "${DATE()}" is no
    // placeholder and stays in the text as written.
    if (j == from || j >= n) return std::nullopt;
    out.args = text.substr(from, j - from);
    i = j + 1;
  }
  if (i < n && text[i] == ':') {
    const size_t from = i + 1;
    size_t j = from;
    while (j < n && isLower(text[j])) ++j;
    if (j == from) return std::nullopt;
    out.format = text.substr(from, j - from);
    i = j;
  }
  if (i < n && text[i] == '|') {
    const size_t from = i + 1;
    size_t lineEnd = from;
    while (lineEnd < n && !isLineEnd(text[lineEnd])) ++lineEnd;
    size_t close = std::string::npos;
    // Searches backwards for the last brace on the line, so "${DATE|a} ${TIME}" is one placeholder
    // with the default "a} ${TIME". An empty default is accepted, as in "${DATE|}". Counting j one
    // above the tested index keeps the unsigned value from wrapping below zero.
    for (size_t j = lineEnd; j > from; --j) {
      if (text[j - 1] == '}') {
        close = j - 1;
        break;
      }
    }
    if (close == std::string::npos) return std::nullopt;
    out.defaultValue = text.substr(from, close - from);
    i = close;
  }
  // Parts out of order end up here: in "${DATE:uppercase[day]}" the "[" after the format is not
  // the closing brace, so the match fails.
  if (i >= n || text[i] != '}') return std::nullopt;
  out.match = text.substr(start, i + 1 - start);
  return i + 1;
}

bool endsSentence(char c) { return c == '.' || c == ';' || c == '?' || c == '!'; }

std::string mapBytes(const std::string& text, int (*map)(int)) {
  std::string result = text;
  // The cast to unsigned char matters: the C case functions are undefined for negative values
  // other than EOF, which bytes above 127 would give where char is signed.
  for (char& c : result) c = static_cast<char>(map(static_cast<unsigned char>(c)));
  return result;
}

char upperAscii(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
bool isAsciiLetter(char c) { return isLower(c) || isUpper(c); }

}  // namespace

std::vector<Placeholder> parsePlaceholders(const std::string& text) {
  std::vector<Placeholder> found;
  size_t position = 0;
  while (true) {
    const size_t start = text.find("${", position);
    if (start == std::string::npos) break;
    Placeholder placeholder;
    if (std::optional<size_t> end = parseAt(text, start, placeholder)) {
      found.push_back(std::move(placeholder));
      position = *end;
    } else {
      // Moves on by one character only, so a placeholder that starts inside the failed one is
      // still found: in "${${DATE}" the attempt at 0 fails and the one at 2 succeeds.
      position = start + 1;
    }
  }
  return found;
}

EditableTextSource::EditableTextSource(std::shared_ptr<services::IUIControlService> service)
    : service_(std::move(service)) {}

std::optional<std::string> EditableTextSource::getText(const std::string&,
                                                       std::optional<std::string>) {
  if (service_ == nullptr) return lastText_;
  // Runs before the editing check, so a text that arrives during an edit is kept and returned once
  // the edit ends.
  if (std::optional<std::string> text = service_->takeNewText()) lastText_ = std::move(text);
  if (service_->isEditing()) return std::string();
  return lastText_;
}

size_t DynamicTextSource::AnswerKeyHash::operator()(const AnswerKey& k) const {
  std::hash<std::string> hash;
  // XOR ignores the order of the parts, so swapped subkey and arguments share a hash, and
  // operator== tells them apart.
  return hash(k.key) ^ hash(k.subKey) ^ hash(k.args);
}

DynamicTextSource::DynamicTextSource(std::shared_ptr<services::ILocationService> location,
                                     std::shared_ptr<services::IDateService> date,
                                     std::shared_ptr<services::IUIControlService> editable,
                                     std::shared_ptr<services::IMusicService> music,
                                     std::shared_ptr<services::IWeatherService> weather,
                                     std::shared_ptr<services::IDynamicTextSource> speed)
    : answers_(10) {
  answers_.max_load_factor(1.0f);
  // A null service gets no entry, which makes resolve fall back to the placeholder's default for
  // that key.
  if (location) sources_["LOCATION"] = std::move(location);
  if (date) sources_["DATE"] = std::move(date);
  if (editable) sources_["EDITABLE"] = std::make_shared<EditableTextSource>(std::move(editable));
  if (music) sources_["MUSIC"] = std::move(music);
  if (weather) sources_["WEATHER"] = std::move(weather);
  if (speed) sources_["SPEED"] = std::move(speed);
}

DynamicTextSource::~DynamicTextSource() = default;

std::string DynamicTextSource::resolve(const Placeholder& placeholder) {
  AnswerKey key{placeholder.key, placeholder.subKey, placeholder.args};
  const auto known = answers_.find(key);
  if (known != answers_.end()) {
    // The default comes from the placeholder at hand, not from the remembered one, so two
    // placeholders with the same key, subkey and arguments can share an answer and still have
    // different defaults.
    return known->second.text ? *known->second.text : placeholder.defaultValue;
  }
  const auto source = sources_.find(placeholder.key);
  if (source == sources_.end()) return placeholder.defaultValue;
  std::optional<std::string> text = source->second->getText(placeholder.subKey, placeholder.args);
  // An absent answer is remembered too, so refresh can notice when the source starts to have one.
  // A key without a source returned earlier and leaves no entry.
  Answer& answer = answers_[std::move(key)];
  answer.placeholder = placeholder;
  answer.text = std::move(text);
  return answer.text ? *answer.text : placeholder.defaultValue;
}

void DynamicTextSource::refresh() {
  for (auto& [key, answer] : answers_) {
    const auto source = sources_.find(key.key);
    if (source == sources_.end()) continue;
    std::optional<std::string> text = source->second->getText(key.subKey, key.args);
    if (text == answer.text) continue;
    // Stored before the signal, so a handler that resolves the same entry already gets the new
    // text.
    answer.text = std::move(text);
    changed.emit(key.key);
  }
}

std::string applyCaseFormat(const std::string& text, const std::string& format) {
  if (format == "uppercase") return mapBytes(text, &std::toupper);
  if (format == "lowercase") return mapBytes(text, &std::tolower);
  const bool title = format == "titlecase";
  if (!title && format != "sentencecase") return text;
  // Everything is lowered first, then single letters are raised. "NEW YORK.CITY" becomes "New
  // York.City" as a title but "New york.City" as a sentence, where a space counts only if a
  // sentence mark stands right before it.
  std::string result = mapBytes(text, &std::tolower);
  for (size_t i = 0; i < result.size(); ++i) {
    if (!isAsciiLetter(result[i])) continue;
    bool capital = i == 0;
    if (i >= 1) {
      const char before = result[i - 1];
      if (title) {
        capital = capital || before == ' ' || endsSentence(before);
      } else {
        capital = capital || endsSentence(before) ||
                  (before == ' ' && i >= 2 && endsSentence(result[i - 2]));
      }
    }
    if (capital) result[i] = upperAscii(result[i]);
  }
  return result;
}

std::string resolveAndFormat(DynamicTextSource& source, const Placeholder& placeholder) {
  return applyCaseFormat(source.resolve(placeholder), placeholder.format);
}

std::string substitutePlaceholders(const std::string& text,
                                   const std::vector<Placeholder>& placeholders,
                                   DynamicTextSource& source) {
  std::string result = text;
  for (const Placeholder& placeholder : placeholders) {
    // Resolved before the search, so the answer is remembered and refreshed even if the match is
    // not in the text.
    const std::string value = resolveAndFormat(source, placeholder);
    const size_t at = result.find(placeholder.match);
    // An empty match would be found at position 0 and insert the value at the front, hence the
    // extra test. Repeated placeholders work because each replacement removes the first
    // occurrence: with the answer "May", "${DATE}, ${DATE}" becomes "May, ${DATE}" and then "May,
    // May".
    if (at == std::string::npos || placeholder.match.empty()) continue;
    result.replace(at, placeholder.match.size(), value);
  }
  return result;
}

}  // namespace plimo::fx
