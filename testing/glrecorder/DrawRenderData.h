// Drawing a RenderData with a linked program, the way a material binds geometry: each active
// attribute of the program reads the vertex stream of its semantic, then one indexed draw.
#pragma once

#include <GLES2/gl2.h>

#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/ShaderProgram.h"

namespace testsupport {

// Creates (or re-marks) the GL buffers of every stream and clears the dirty flag.
void setupRenderData(plimo::renderer::RenderData& data);

// setupRenderData when dirty, use, attribute pointers, glDrawElements of the index count,
// then disables the attribute arrays again. All GL calls go through the GL call layer.
void drawRenderData(const plimo::renderer::ShaderProgram& program,
                    plimo::renderer::RenderData& data, GLenum mode = GL_TRIANGLES);

}  // namespace testsupport
