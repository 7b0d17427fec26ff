/*
 * Draws through the GL call layer: buffers are refreshed if the data is dirty, stream pointers are
 * matched to the program's attributes by semantic, and the arrays enabled for the draw are
 * disabled again.
 */
#include "testing/glrecorder/DrawRenderData.h"

#include <vector>

#include "effects-framework/renderer/gl/GlCall.h"

namespace testsupport {

namespace gl = plimo::renderer::gl;
using plimo::renderer::LayoutField;

void setupRenderData(plimo::renderer::RenderData& data) {
  for (auto& [semantic, stream] : data.vertexStreams) stream.setupGl();
  data.indexStream->setupGl();
  // Cleared last, so an exception from a stream leaves the data dirty and the next draw repeats
  // the setup.
  data.dirty = false;
}

void drawRenderData(const plimo::renderer::ShaderProgram& program,
                    plimo::renderer::RenderData& data, GLenum mode) {
  if (data.dirty) setupRenderData(data);
  plimo::gl::GlContext& context = data.getGl();
  program.use();
  std::vector<GLuint> enabled;
  for (const plimo::renderer::VertexAttribute* attribute : program.getActiveAttributes()) {
    const auto found = data.vertexStreams.find(attribute->semantic);
    const int location = program.getAttribLocation(attribute->semantic);
    // An attribute without a stream, or without a location in the program, is passed over and its
    // array is not enabled.
    if (found == data.vertexStreams.end() || location < 0) continue;
    gl::enableVertexAttribArray(context, static_cast<GLuint>(location));
    enabled.push_back(static_cast<GLuint>(location));
    found->second.setVertexAttribPointer(location, attribute->semantic, 0);
  }
  try {
    data.indexStream->drawElements(static_cast<int>(mode), data.indexCount, GL_UNSIGNED_SHORT, 0);
  } catch (...) {
    for (GLuint location : enabled) gl::disableVertexAttribArray(context, location);
    throw;
  }
  for (GLuint location : enabled) gl::disableVertexAttribArray(context, location);
}

}  // namespace testsupport
