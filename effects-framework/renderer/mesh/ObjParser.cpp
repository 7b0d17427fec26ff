/*
 * Splits OBJ lines into tokens and routes them by keyword to a visitor. ObjParser::parse() drives
 * the pass and refills one shared token list for each geometry line. ObjElementCounter only counts
 * those lines, while ObjParserVisitorBase converts the tokens into values held by its parsers and
 * passes them to the insert methods of a subclass.
 */
#include "effects-framework/renderer/mesh/ObjParser.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "effects-framework/platform/io/LineReader.h"

namespace plimo::renderer {
namespace {

// atoi without its undefined overflow: out-of-range numbers saturate, so they stay out of range.
int32_t indexOf(const char* text) {
  // Conversion stops at the first character that is not part of a number, so "7/3/2" gives 7, and
  // text without digits gives 0.
  const long value = std::strtol(text, nullptr, 10);
  // Matters where long has 64 bits: a bare cast would typically turn 3000000000 into -1294967296,
  // which reads as an index counted from the end.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string tokenText(const char* line, const std::vector<int32_t>& tokens, size_t token) {
  // The list is flat, so token k has its offset at 2k and its length at 2k + 1.
  return std::string(line + tokens[2 * token], static_cast<size_t>(tokens[2 * token + 1]));
}

size_t tokenCount(const std::vector<int32_t>& tokens) { return tokens.size() / 2; }

template <int N>
void parseFloats(ObjParserVisitorBase::FloatTokenParser<N>& parser, const char* line,
                 const std::vector<int32_t>& tokens) {
  // Starts at 1 to skip the keyword and stops after N values, so "v 1 2 3 0.5" reads only 1, 2 and
  // 3.
  for (size_t i = 1; i < tokenCount(tokens) && i <= static_cast<size_t>(N); ++i) {
    parser.values[i - 1] = parser.parse(tokenText(line, tokens, i));
  }
}

}  // namespace

ObjParserVisitor::~ObjParserVisitor() = default;

ObjParser::ObjParser(platform::IInputStream& stream) : stream_(stream) {}

// Only spaces separate tokens, and runs of them yield no empty token. "f 1  22" becomes 0,1, 2,1,
// 5,2.
void ObjParser::tokenize(const char* line) {
  tokens.clear();
  int32_t position = 0;
  while (line[position] != '\0') {
    if (line[position] == ' ') {
      ++position;
      continue;
    }
    const int32_t start = position;
    while (line[position] != '\0' && line[position] != ' ') ++position;
    tokens.push_back(start);
    tokens.push_back(position - start);
  }
}

void ObjParser::parse(ObjParserVisitor& visitor) {
  // Rewinding lets the same stream serve a counting pass and then a recording pass.
  stream_.seek(0);
  platform::LineReader reader(stream_, kLineBufferSize);
  while (const char* line = reader.readNextLine()) {
    if (line[0] == 'f') {
      tokenize(line);
      visitor.onFaceLine(line, tokens);
    } else if (line[0] == 'v') {
      tokenize(line);
      // The second character tells the "v" statements apart. Lines that start with neither 'f' nor
      // 'v' are skipped without being tokenized.
      if (line[1] == 't') {
        visitor.onTexCoordLine(line, tokens);
      } else if (line[1] == 'n') {
        visitor.onNormalLine(line, tokens);
      } else {
        visitor.onVertexLine(line, tokens);
      }
    }
  }
}

void ObjElementCounter::onVertexLine(const char*, const std::vector<int32_t>&) { ++vertices; }
void ObjElementCounter::onTexCoordLine(const char*, const std::vector<int32_t>&) { ++texCoords; }
void ObjElementCounter::onNormalLine(const char*, const std::vector<int32_t>&) { ++normals; }
// Counts lines whatever they contain, so the total can exceed the faces recorded, since
// onFaceLine() below drops a line without corners.
void ObjElementCounter::onFaceLine(const char*, const std::vector<int32_t>&) { ++faces; }

ObjParserVisitorBase::FaceTokenParser::~FaceTokenParser() = default;

ObjParserVisitorBase::IndexTriple ObjParserVisitorBase::FaceTokenParser::parse(
    const std::string& text) const {
  IndexTriple triple;
  triple.v = indexOf(text.c_str());
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return triple;
  const char* rest = text.c_str() + slash + 1;
  const char* second = std::strchr(rest, '/');
  if (second == nullptr) {
    triple.vt = indexOf(rest);
    return triple;
  }
  // In "7//2" the rest is "/2"; converting it would give 0, so the test keeps vt at -1, the mark
  // for an absent index.
  if (rest[0] != '/') triple.vt = indexOf(rest);
  triple.vn = indexOf(second + 1);
  return triple;
}

void ObjParserVisitorBase::onVertexLine(const char* line, const std::vector<int32_t>& tokens) {
  parseFloats(vertexParser, line, tokens);
  insertVertex(vertexParser);
}

void ObjParserVisitorBase::onTexCoordLine(const char* line, const std::vector<int32_t>& tokens) {
  // A bare "vt" adds no entry, rather than repeating the previous coordinates.
  if (tokenCount(tokens) < 2) return;
  parseFloats(texCoordParser, line, tokens);
  insertTexCoord(texCoordParser);
}

void ObjParserVisitorBase::onNormalLine(const char* line, const std::vector<int32_t>& tokens) {
  parseFloats(normalParser, line, tokens);
  insertNormal(normalParser);
}

void ObjParserVisitorBase::onFaceLine(const char* line, const std::vector<int32_t>& tokens) {
  if (tokenCount(tokens) < 2) return;
  // Token 1 fills corner 0, and at most three corners are read from a line.
  for (size_t i = 1; i < tokenCount(tokens) && i <= 3; ++i) {
    faceParser.corners[i - 1] = faceParser.parse(tokenText(line, tokens, i));
  }
  insertFace(faceParser.corners);
}

}  // namespace plimo::renderer
