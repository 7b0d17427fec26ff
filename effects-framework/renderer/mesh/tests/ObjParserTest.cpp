// OBJ text read from real files: which lines reach the visitor, how tokens and face corners are
// read, how corners merge into vertices, and the text a mesh cannot be built from.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/renderer/mesh/GeometryDataRecorder.h"
#include "effects-framework/renderer/mesh/ObjParser.h"

namespace plimo::renderer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Triple = ObjParserVisitorBase::IndexTriple;

// Each test writes its OBJ text to one temporary file and parses it through a stream the fixture
// owns. The destructor deletes the file before the members go, so the stream is still open at that
// moment; POSIX allows removing an open file.
class ObjParserTest : public ::testing::Test {
 protected:
  ~ObjParserTest() override { std::remove(path_.c_str()); }

  // The returned reference belongs to the fixture and dies at the next write(), so a parser made
  // from an earlier call must not be used after a later one.
  platform::FileInputStream& write(const std::string& text) {
    // The temporary ofstream closes at the end of this statement, which flushes the text before
    // the input stream opens the file. Binary mode keeps "\r\n" as written.
    std::ofstream(path_, std::ios::binary) << text;
    stream_ = std::make_unique<platform::FileInputStream>(path_);
    return *stream_;
  }

  // Both passes over `text`, as a loader runs them.
  GeometryData build(const std::string& text) {
    ObjParser parser(write(text));
    ObjElementCounter counter;
    parser.parse(counter);
    // The recorder takes its sizes from the counter, so the counting pass has to be finished
    // before this line.
    GeometryDataRecorder recorder(counter);
    parser.parse(recorder);
    GeometryData out;
    recorder.build(out);
    return out;
  }

  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::string path_ = ::testing::TempDir() + "obj_parser_" + std::to_string(::getpid()) + ".obj";
  std::unique_ptr<platform::FileInputStream> stream_;
};

// Keeps each callback's keyword and tokens.
struct LineLog : ObjParserVisitor {
  // Tokens come as (offset, length) pairs into the line, hence the step of two. For "v  1 2\t3
  // 4" they are (0,1), (3,1), (5,3), (11,1), which log as "v[v][1][2\t3][4]"; the first token is
  // the keyword itself.
  void log(const char* kind, const char* line, const std::vector<int32_t>& tokens) {
    std::string entry = kind;
    for (size_t i = 0; i < tokens.size(); i += 2) {
      entry += "[" + std::string(line + tokens[i], tokens[i + 1]) + "]";
    }
    lines.push_back(entry);
  }
  void onVertexLine(const char* l, const std::vector<int32_t>& t) override { log("v", l, t); }
  void onTexCoordLine(const char* l, const std::vector<int32_t>& t) override { log("vt", l, t); }
  void onNormalLine(const char* l, const std::vector<int32_t>& t) override { log("vn", l, t); }
  void onFaceLine(const char* l, const std::vector<int32_t>& t) override { log("f", l, t); }
  std::vector<std::string> lines;
};

TEST_F(ObjParserTest, OnlyGeometryLinesReachTheVisitorWithTheirSpaceSeparatedTokens) {
  ObjParser parser(
      write("# comment\no cube\ng side\ns 1\nusemtl red\nmtllib a.mtl\n\n"
            "v  1 2\t3   4\nvt 0.5 1\nvn 0 0 1\nvp 0.1\nf 1/2/3 4//5\n"));
  LineLog log;
  parser.parse(log);
  // A tab does not separate tokens, so "2\t3" stays one. "vp" arrives through the vertex callback,
  // because its entry starts with "v" but has "vp" as first token.
  EXPECT_THAT(log.lines, ElementsAre("v[v][1][2\t3][4]", "vt[vt][0.5][1]", "vn[vn][0][0][1]",
                                     "v[vp][0.1]", "f[f][1/2/3][4//5]"));
  // The same parser makes a second pass from the start.
  ObjElementCounter counter;
  parser.parse(counter);
  // Two, because the "vp" line is counted along with the "v" line.
  EXPECT_EQ(counter.vertices, 2);
  EXPECT_EQ(counter.texCoords, 1);
  EXPECT_EQ(counter.normals, 1);
  EXPECT_EQ(counter.faces, 1);
}

TEST_F(ObjParserTest, FaceTokensGiveIndexTriples) {
  const ObjParserVisitorBase::FaceTokenParser parser;
  // In the expected triples -1 marks a part that is absent and 0 a part that does not convert. An
  // empty middle part, as in "7//2", counts as absent, but the empty end of "7/" reads as 0.
  // Numbers too large for 32 bits stop at INT32_MAX.
  const std::vector<std::pair<std::string, std::vector<int32_t>>> cases = {
      {"7", {7, -1, -1}},   {"7/3", {7, 3, -1}},
      {"7//2", {7, -1, 2}}, {"7/3/2", {7, 3, 2}},
      {"7/", {7, 0, -1}},   {"-1/-2/-3", {-1, -2, -3}},
      {"x", {0, -1, -1}},   {"99999999999", {INT32_MAX, -1, -1}},
  };
  for (const auto& [text, expected] : cases) {
    const Triple t = parser.parse(text);
    EXPECT_EQ((std::vector<int32_t>{t.v, t.vt, t.vn}), expected) << text;
  }
}

TEST_F(ObjParserTest, ATriangleOfPositionsGivesThreeVertices) {
  const GeometryData data = build("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(data.elementCount, 3);
  // Face indices in the text start at 1, the built ones at 0.
  EXPECT_THAT(data.indices, ElementsAre(0, 1, 2));
  EXPECT_THAT(data.positions, ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));
  EXPECT_TRUE(data.texCoords.empty());
  EXPECT_TRUE(data.normals.empty());
  // Negative indices count back from the end; a polygon keeps its first triangle.
  EXPECT_EQ(build("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n").positions, data.positions);
  // Corner 4 is dropped, so the fourth position is never used and does not appear in the output.
  EXPECT_EQ(build("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n").positions, data.positions);
}

TEST_F(ObjParserTest, EqualCornersShareOneVertex) {
  const GeometryData data = build(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
      "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\nvt 0.5 0.5\nvt 0.25 0.25\nvn 0 0 1\n"
      "f 1/1/1 2/5/1 3/3/1\nf 2/5/1 4/4/1 3/3/1\nf 2/6/1 4/4/1 3/3/1\n");
  // Vertices are numbered in order of first use, and the whole v/vt/vn triple is the key. 2/5/1
  // and 3/3/1 of the second face reuse 1 and 2, and 4/4/1 becomes 3. 2/6/1 differs from 2/5/1 only
  // in its texture coordinate, yet becomes a new vertex 4.
  EXPECT_THAT(data.indices, ElementsAre(0, 1, 2, 1, 3, 2, 4, 3, 2));
  EXPECT_EQ(data.elementCount, 9);
  EXPECT_THAT(data.texCoords, ElementsAre(0, 0, 0.5, 0.5, 0, 1, 1, 1, 0.25, 0.25));
  // Five vertices of three floats; the position 1 0 0 is stored twice, for vertices 1 and 4.
  EXPECT_EQ(data.normals.size(), 15u);
  EXPECT_THAT(data.positions, ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0));
}

TEST_F(ObjParserTest, MissingValuesKeepThePreviousLinesOnes) {
  // "v 5" keeps y and z of the line before; the corners without texture coordinates take the
  // last one; a face of two corners keeps the third of the face before.
  const GeometryData data =
      build("v 1 2 3\nv 5\nv 7 8 9 10\nvt 0.5\nvt 0.25 0.75 0.1\nf 1 2 3\nf 3 1\n");
  // Surplus numbers are ignored: the 10 of the third "v" line and the 0.1 of the second "vt" line
  // do not appear.
  EXPECT_THAT(data.positions, ElementsAre(1, 2, 3, 5, 2, 3, 7, 8, 9));
  EXPECT_THAT(data.texCoords, ElementsAre(0.25, 0.75, 0.25, 0.75, 0.25, 0.75));
  EXPECT_THAT(data.indices, ElementsAre(0, 1, 2, 2, 0, 2));
}

TEST_F(ObjParserTest, MalformedTextGivesZerosOrNoStatement) {
  // Numbers that do not convert are 0; "vt" alone and "f" alone record nothing.
  const GeometryData data = build("v abc 1x 2\r\nvt\nf\nvt 1 1\nf 1 1 1\r\n");
  // "abc" gives 0, while "1x" gives its leading 1, and the carriage return after the 2 does no
  // harm.
  EXPECT_THAT(data.positions, ElementsAre(0, 1, 2));
  EXPECT_THAT(data.texCoords, ElementsAre(1, 1));
  // The three equal corners merge into one vertex, and the bare "f" adds no triangle.
  EXPECT_THAT(data.indices, ElementsAre(0, 0, 0));
}

TEST_F(ObjParserTest, CornersWithoutEntriesRejectTheGeometry) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // Each message names the index as the parser read it and the number of entries available. 0 is
  // never valid, negative indices may reach back only as far as the first entry, and numbers
  // beyond 32 bits are reported at the limit they were clamped to.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {triangle + "f 1 2 0\n", "position 0 of 3"},
      {triangle + "f 1 2 4\n", "position 4 of 3"},
      {triangle + "f 1 2 -4\n", "position -4 of 3"},
      {triangle + "f 1 2 99999999999\n", "position 2147483647 of 3"},
      {triangle + "f 1 2 -99999999999\n", "position -2147483648 of 3"},
      {"f 1 2 3\n", "position 1 of 0"},
      {triangle + "vt 0 0\nf 1/1 2/2 3/1\n", "texture coordinate 2 of 1"},
      {triangle + "vt 0 0\nf 1/ 2/1 3/1\n", "texture coordinate 0 of 1"},
      {triangle + "vn 0 0 1\nf 1//1 2//1 3//7\n", "normal 7 of 1"},
  };
  for (const auto& [text, message] : cases) {
    try {
      build(text);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(message)) << text;
    }
  }
}

TEST_F(ObjParserTest, MoreVerticesThanSixteenBitIndicesReachAreRejected) {
  std::string text;
  for (int i = 0; i < 65537; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  std::string faces;
  // The last face starts at 65533 and ends at 65535, so these faces use corners 1 to 65535 and the
  // face added below brings in 65536.
  for (int i = 1; i + 2 <= 65536; i += 3) {
    faces +=
        "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
  }
  // 65536 distinct corners fit; one more does not.
  const GeometryData fits = build(text + faces + "f 65536 65536 65536\n");
  // The text has 65537 "v" lines, but only referenced corners become vertices, so the limit
  // applies to those.
  EXPECT_EQ(fits.positions.size(), 65536u * 3);
  // The largest value a 16-bit index can hold.
  EXPECT_EQ(fits.indices.back(), 65535);
  EXPECT_THROW(build(text + faces + "f 65536 65537 1\n"), std::runtime_error);
}

TEST_F(ObjParserTest, ALineTooLongForTheBufferEndsThePass) {
  // This comment line has kLineBufferSize + 2 characters, so even lines that the visitor never
  // sees must fit the buffer.
  ObjParser parser(write("v 0 0 0\n# " + std::string(ObjParser::kLineBufferSize, 'x') + "\n"));
  ObjElementCounter counter;
  try {
    parser.parse(counter);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Line too long for buffer");
  }
  // One character shorter still reads.
  ObjParser fits(write("v 0 0 0\n#" + std::string(ObjParser::kLineBufferSize - 2, 'x') + "\nv\n"));
  // The long line is now kLineBufferSize - 1 characters, not counting its line feed.
  ObjElementCounter fitCounter;
  fits.parse(fitCounter);
  // The second vertex is the bare "v" after the long line, which shows that reading went on past
  // it.
  EXPECT_EQ(fitCounter.vertices, 2);
}

}  // namespace
}  // namespace plimo::renderer
