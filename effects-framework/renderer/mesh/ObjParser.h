// Wavefront OBJ text read line by line: the parser hands each geometry statement ("v", "vt",
// "vn", "f") to a visitor, so one pass can count the lines and a second can record them into
// buffers sized by the first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/TextHelpers.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::renderer {

// Each callback gets the NUL-terminated line and its tokens as (start offset, length) pairs;
// token 0 is the keyword.
class FXENGINE_EXPORT ObjParserVisitor {
 public:
  virtual ~ObjParserVisitor();
  virtual void onVertexLine(const char* line, const std::vector<int32_t>& tokens) = 0;
  virtual void onTexCoordLine(const char* line, const std::vector<int32_t>& tokens) = 0;
  virtual void onNormalLine(const char* line, const std::vector<int32_t>& tokens) = 0;
  virtual void onFaceLine(const char* line, const std::vector<int32_t>& tokens) = 0;
};

class FXENGINE_EXPORT ObjParser {
 public:
  static constexpr uint32_t kLineBufferSize = 0x7FFF;

  // Requires: `stream` outlives the parser.
  explicit ObjParser(platform::IInputStream& stream);

  // One pass from offset 0. Throws std::runtime_error "Line too long for buffer" for a line of
  // kLineBufferSize characters or more; stream errors pass through.
  void parse(ObjParserVisitor& visitor);

  std::vector<int32_t> tokens;

 private:
  void tokenize(const char* line);

  platform::IInputStream& stream_;
};

class FXENGINE_EXPORT ObjElementCounter : public ObjParserVisitor {
 public:
  void onVertexLine(const char* line, const std::vector<int32_t>& tokens) override;
  void onTexCoordLine(const char* line, const std::vector<int32_t>& tokens) override;
  void onNormalLine(const char* line, const std::vector<int32_t>& tokens) override;
  void onFaceLine(const char* line, const std::vector<int32_t>& tokens) override;

  int32_t vertices = 0;
  int32_t texCoords = 0;
  int32_t normals = 0;
  int32_t faces = 0;
};

// Turns the statements into values and hands them to the insert operations. Values a line does
// not supply keep what the previous line of the same kind set.
class FXENGINE_EXPORT ObjParserVisitorBase : public ObjParserVisitor {
 public:
  template <int N>
  class FloatTokenParser {
   public:
    virtual ~FloatTokenParser() = default;
    // Text that does not convert gives 0.
    virtual float parse(const std::string& text) const { return toFloat(text); }
    std::array<float, N> values{};
  };

  // OBJ indices as written (1-based or negative from the end); -1 where the corner has none.
  struct IndexTriple {
    int32_t v = -1;
    int32_t vt = -1;
    int32_t vn = -1;
  };

  class FXENGINE_EXPORT FaceTokenParser {
   public:
    virtual ~FaceTokenParser();
    // "7" (7,-1,-1), "7/3" (7,3,-1), "7//2" (7,-1,2), "7/3/2" (7,3,2), "7/" (7,0,-1).
    virtual IndexTriple parse(const std::string& text) const;
    std::array<IndexTriple, 3> corners;
  };

  void onVertexLine(const char* line, const std::vector<int32_t>& tokens) override;
  void onTexCoordLine(const char* line, const std::vector<int32_t>& tokens) override;
  void onNormalLine(const char* line, const std::vector<int32_t>& tokens) override;
  void onFaceLine(const char* line, const std::vector<int32_t>& tokens) override;

  virtual void insertVertex(const FloatTokenParser<3>& parser) = 0;
  virtual void insertTexCoord(const FloatTokenParser<2>& parser) = 0;
  virtual void insertNormal(const FloatTokenParser<3>& parser) = 0;
  virtual void insertFace(const std::array<IndexTriple, 3>& corners) = 0;

  FloatTokenParser<3> vertexParser;
  FloatTokenParser<2> texCoordParser;
  FloatTokenParser<3> normalParser;
  FaceTokenParser faceParser;
};

}  // namespace plimo::renderer
