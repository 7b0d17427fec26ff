// The GL call layer: the one way renderer code calls OpenGL ES 2.0. Each function adds one to the
// context's call counter and then calls the driver; a listener installed by a test also sees every
// call's name, arguments and result. The cached* functions ask the state cache first and call GL
// only when it says the state changes.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::renderer::gl {

// One argument as the listener sees it: integers and enums widen to int64_t, floats to double,
// pointers stay pointers, and name or source texts are copied.
using GlCallArg = std::variant<int64_t, double, const void*, std::string>;

struct GlCallRecord {
  const char* name = "";        // the GL entry point, e.g. "glBindBuffer"
  std::vector<GlCallArg> args;  // in the entry point's order
  int64_t result = 0;           // the returned value; glGen*, glDelete*: the first name
  std::vector<float> values;    // the floats a uniform upload passes by pointer
};

class FXENGINE_EXPORT GlCallListener {
 public:
  // Called after the GL call returned.
  virtual void onGlCall(const GlCallRecord& call) = 0;

 protected:
  ~GlCallListener();
};

// Installs `listener` (null: none) and returns the one it replaces.
// Requires: the GL thread; the listener stays alive while installed.
FXENGINE_EXPORT GlCallListener* setGlCallListener(GlCallListener* listener);

using plimo::gl::GlContext;

// State the cache shadows: the GL call is made only when the cache reports a change.
FXENGINE_EXPORT void cachedEnable(GlContext& gl, GLenum cap);
FXENGINE_EXPORT void cachedDisable(GlContext& gl, GLenum cap);
FXENGINE_EXPORT void cachedActiveTexture(GlContext& gl, GLenum unit);
FXENGINE_EXPORT void cachedBindBuffer(GlContext& gl, GLenum target, GLuint buffer);

// Capabilities, texture unit and buffer bindings, uncached.
FXENGINE_EXPORT void enable(GlContext& gl, GLenum cap);
FXENGINE_EXPORT void disable(GlContext& gl, GLenum cap);
FXENGINE_EXPORT void activeTexture(GlContext& gl, GLenum unit);
FXENGINE_EXPORT void bindBuffer(GlContext& gl, GLenum target, GLuint buffer);

// Buffers.
FXENGINE_EXPORT void genBuffers(GlContext& gl, GLsizei n, GLuint* buffers);
FXENGINE_EXPORT void deleteBuffers(GlContext& gl, GLsizei n, const GLuint* buffers);
FXENGINE_EXPORT void bufferData(GlContext& gl, GLenum target, GLsizeiptr size, const void* data,
                                GLenum usage);
FXENGINE_EXPORT void bufferSubData(GlContext& gl, GLenum target, GLintptr offset, GLsizeiptr size,
                                   const void* data);

// Vertex attributes and drawing.
FXENGINE_EXPORT void enableVertexAttribArray(GlContext& gl, GLuint index);
FXENGINE_EXPORT void disableVertexAttribArray(GlContext& gl, GLuint index);
FXENGINE_EXPORT void vertexAttribPointer(GlContext& gl, GLuint index, GLint size, GLenum type,
                                         GLboolean normalized, GLsizei stride, const void* pointer);
FXENGINE_EXPORT void drawElements(GlContext& gl, GLenum mode, GLsizei count, GLenum type,
                                  const void* indices);
FXENGINE_EXPORT void drawArrays(GlContext& gl, GLenum mode, GLint first, GLsizei count);

// Shaders and programs.
FXENGINE_EXPORT GLuint createShader(GlContext& gl, GLenum type);
FXENGINE_EXPORT void deleteShader(GlContext& gl, GLuint shader);
FXENGINE_EXPORT void shaderSource(GlContext& gl, GLuint shader, GLsizei count,
                                  const GLchar* const* strings, const GLint* lengths);
FXENGINE_EXPORT void compileShader(GlContext& gl, GLuint shader);
FXENGINE_EXPORT void getShaderiv(GlContext& gl, GLuint shader, GLenum pname, GLint* params);
FXENGINE_EXPORT void getShaderInfoLog(GlContext& gl, GLuint shader, GLsizei bufSize,
                                      GLsizei* length, GLchar* infoLog);
FXENGINE_EXPORT GLuint createProgram(GlContext& gl);
FXENGINE_EXPORT void deleteProgram(GlContext& gl, GLuint program);
FXENGINE_EXPORT void attachShader(GlContext& gl, GLuint program, GLuint shader);
FXENGINE_EXPORT void linkProgram(GlContext& gl, GLuint program);
FXENGINE_EXPORT void getProgramiv(GlContext& gl, GLuint program, GLenum pname, GLint* params);
FXENGINE_EXPORT void getProgramInfoLog(GlContext& gl, GLuint program, GLsizei bufSize,
                                       GLsizei* length, GLchar* infoLog);
FXENGINE_EXPORT void getActiveAttrib(GlContext& gl, GLuint program, GLuint index, GLsizei bufSize,
                                     GLsizei* length, GLint* size, GLenum* type, GLchar* name);
FXENGINE_EXPORT GLint getAttribLocation(GlContext& gl, GLuint program, const GLchar* name);
FXENGINE_EXPORT GLint getUniformLocation(GlContext& gl, GLuint program, const GLchar* name);
FXENGINE_EXPORT void useProgram(GlContext& gl, GLuint program);

// Uniform uploads.
FXENGINE_EXPORT void uniform1i(GlContext& gl, GLint location, GLint v0);
FXENGINE_EXPORT void uniform1f(GlContext& gl, GLint location, GLfloat v0);
FXENGINE_EXPORT void uniform2f(GlContext& gl, GLint location, GLfloat v0, GLfloat v1);
FXENGINE_EXPORT void uniform3f(GlContext& gl, GLint location, GLfloat v0, GLfloat v1, GLfloat v2);
FXENGINE_EXPORT void uniform4f(GlContext& gl, GLint location, GLfloat v0, GLfloat v1, GLfloat v2,
                               GLfloat v3);
FXENGINE_EXPORT void uniform1fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value);
FXENGINE_EXPORT void uniform2fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value);
FXENGINE_EXPORT void uniform3fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value);
FXENGINE_EXPORT void uniform4fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value);
FXENGINE_EXPORT void uniformMatrix3fv(GlContext& gl, GLint location, GLsizei count,
                                      GLboolean transpose, const GLfloat* value);
FXENGINE_EXPORT void uniformMatrix4fv(GlContext& gl, GLint location, GLsizei count,
                                      GLboolean transpose, const GLfloat* value);

// Textures.
FXENGINE_EXPORT void genTextures(GlContext& gl, GLsizei n, GLuint* textures);
FXENGINE_EXPORT void deleteTextures(GlContext& gl, GLsizei n, const GLuint* textures);
FXENGINE_EXPORT void bindTexture(GlContext& gl, GLenum target, GLuint texture);
FXENGINE_EXPORT void texParameteri(GlContext& gl, GLenum target, GLenum pname, GLint param);
FXENGINE_EXPORT void texImage2D(GlContext& gl, GLenum target, GLint level, GLint internalformat,
                                GLsizei width, GLsizei height, GLint border, GLenum format,
                                GLenum type, const void* pixels);
FXENGINE_EXPORT void texSubImage2D(GlContext& gl, GLenum target, GLint level, GLint xoffset,
                                   GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                                   GLenum type, const void* pixels);
FXENGINE_EXPORT void compressedTexImage2D(GlContext& gl, GLenum target, GLint level,
                                          GLenum internalformat, GLsizei width, GLsizei height,
                                          GLint border, GLsizei imageSize, const void* data);
FXENGINE_EXPORT void pixelStorei(GlContext& gl, GLenum pname, GLint param);

// Framebuffers and renderbuffers.
FXENGINE_EXPORT void genFramebuffers(GlContext& gl, GLsizei n, GLuint* framebuffers);
FXENGINE_EXPORT void deleteFramebuffers(GlContext& gl, GLsizei n, const GLuint* framebuffers);
FXENGINE_EXPORT void bindFramebuffer(GlContext& gl, GLenum target, GLuint framebuffer);
FXENGINE_EXPORT void framebufferTexture2D(GlContext& gl, GLenum target, GLenum attachment,
                                          GLenum textarget, GLuint texture, GLint level);
FXENGINE_EXPORT void framebufferRenderbuffer(GlContext& gl, GLenum target, GLenum attachment,
                                             GLenum renderbuffertarget, GLuint renderbuffer);
FXENGINE_EXPORT GLenum checkFramebufferStatus(GlContext& gl, GLenum target);
FXENGINE_EXPORT void genRenderbuffers(GlContext& gl, GLsizei n, GLuint* renderbuffers);
FXENGINE_EXPORT void deleteRenderbuffers(GlContext& gl, GLsizei n, const GLuint* renderbuffers);
FXENGINE_EXPORT void bindRenderbuffer(GlContext& gl, GLenum target, GLuint renderbuffer);
FXENGINE_EXPORT void renderbufferStorage(GlContext& gl, GLenum target, GLenum internalformat,
                                         GLsizei width, GLsizei height);

// Fixed-function state, set directly every time.
FXENGINE_EXPORT void blendFunc(GlContext& gl, GLenum sfactor, GLenum dfactor);
FXENGINE_EXPORT void blendFuncSeparate(GlContext& gl, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha,
                                       GLenum dstAlpha);
FXENGINE_EXPORT void blendEquation(GlContext& gl, GLenum mode);
FXENGINE_EXPORT void blendEquationSeparate(GlContext& gl, GLenum modeRGB, GLenum modeAlpha);
FXENGINE_EXPORT void depthFunc(GlContext& gl, GLenum func);
FXENGINE_EXPORT void depthMask(GlContext& gl, GLboolean flag);
FXENGINE_EXPORT void colorMask(GlContext& gl, GLboolean red, GLboolean green, GLboolean blue,
                               GLboolean alpha);
FXENGINE_EXPORT void cullFace(GlContext& gl, GLenum mode);
FXENGINE_EXPORT void frontFace(GlContext& gl, GLenum mode);
FXENGINE_EXPORT void lineWidth(GlContext& gl, GLfloat width);
FXENGINE_EXPORT void viewport(GlContext& gl, GLint x, GLint y, GLsizei width, GLsizei height);
FXENGINE_EXPORT void scissor(GlContext& gl, GLint x, GLint y, GLsizei width, GLsizei height);
FXENGINE_EXPORT void clearColor(GlContext& gl, GLfloat red, GLfloat green, GLfloat blue,
                                GLfloat alpha);
FXENGINE_EXPORT void clear(GlContext& gl, GLbitfield mask);

// Queries and synchronisation.
FXENGINE_EXPORT void getIntegerv(GlContext& gl, GLenum pname, GLint* data);
FXENGINE_EXPORT const GLubyte* getString(GlContext& gl, GLenum name);
FXENGINE_EXPORT GLenum getError(GlContext& gl);
FXENGINE_EXPORT void readPixels(GlContext& gl, GLint x, GLint y, GLsizei width, GLsizei height,
                                GLenum format, GLenum type, void* pixels);
FXENGINE_EXPORT void flush(GlContext& gl);
FXENGINE_EXPORT void finish(GlContext& gl);

}  // namespace plimo::renderer::gl
