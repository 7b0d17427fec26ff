/*
 * Lays out generated GLSL text. Callers usually pass their fragments through joinLines, which
 * drops empty lines, and then to writeCode, which breaks the result at semicolons and indents it.
 * Nested writers share the stream of the outer one, so output appears in call order whichever
 * writer is used.
 */
#include "effects-framework/renderer/shader/CodeWriter.h"

#include <cstdio>

namespace plimo::renderer {
namespace {

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CodeWriter CodeWriter::nested() const {
  CodeWriter inner(*stream_);
  inner.indentation_ = indentation_ + stream_->indentUnit;
  return inner;
}

void writeCode(const CodeWriter& writer, const std::string& text) {
  std::ostringstream& out = writer.stream().out;
  size_t start = 0;
  while (true) {
    const size_t semicolon = text.find(';', start);
    const bool last = semicolon == std::string::npos;
    const size_t end = last ? text.size() : semicolon;
    // For "a; b" the pieces are "a" and " b", written as "a;" and "b" on two lines. An empty piece
    // writes no indentation or line feed, only its ';' if it has one.
    size_t first = start;
    while (first < end && isLeadingSpace(text[first])) ++first;
    // A piece of white space only still counts: it writes the indentation and a line feed.
    const bool nonEmpty = end > start;
    if (nonEmpty) {
      out << writer.indentation();
      out.write(text.data() + first, static_cast<std::streamsize>(end - first));
    }
    if (!last) out << ';';
    if (nonEmpty) out << '\n';
    if (last) break;
    start = semicolon + 1;
  }
}

std::string joinLines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) {
        joined.append(text, start, end - start);
        joined += '\n';
      }
      // Without a final line feed, end is text.size(), so start moves past it and the loop ends.
      start = end + 1;
    }
  }
  return joined;
}

std::string formatShaderFloat(float value) {
  char text[64];
  // The longest finite float needs 39 digits, a sign, a point and two decimals, which fits in 64
  // bytes.
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

}  // namespace plimo::renderer
