// The text side of GLSL generation: a stream with its indentation unit, writers that put every
// statement on a line of its own at their indentation, line joining, and the two-decimal float
// constants of component templates.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {

// One generated source.
struct CodeStream {
  std::ostringstream out;
  std::string indentUnit = "  ";
};

// Writes into a stream at one indentation level; a nested writer is one unit deeper.
class FXENGINE_EXPORT CodeWriter {
 public:
  explicit CodeWriter(CodeStream& stream) : stream_(&stream) {}
  CodeWriter nested() const;

  CodeStream& stream() const { return *stream_; }
  const std::string& indentation() const { return indentation_; }

 private:
  CodeStream* stream_;
  std::string indentation_;
};

// Splits `text` at every ';' and writes each non-empty piece on a line of its own, indented and
// with its leading white space removed; the ';' separators are kept.
FXENGINE_EXPORT void writeCode(const CodeWriter& writer, const std::string& text);

// The non-empty lines of every text, in order, each followed by a line feed.
FXENGINE_EXPORT std::string joinLines(const std::vector<std::string>& texts);

// Fixed-point with exactly two decimals, rounded: 0.5 gives "0.50", -2.5 gives "-2.50".
FXENGINE_EXPORT std::string formatShaderFloat(float value);

}  // namespace plimo::renderer
