/*
 * Passes OpenGL ES 2.0 calls on to the driver, counting each in the context's glCallCount and, if
 * a listener is installed, describing it in a GlCallRecord. The wrappers share one order: count,
 * call the driver, then report, so a record can carry what the driver returned or wrote. The
 * cached* functions stand in front and ask the GlContext first; a call they drop is neither
 * counted nor reported. The direct functions use the context only for its counter, so state set
 * through them does not reach the cache. All reports go through one listener pointer shared by
 * every context.
 */
#include "effects-framework/renderer/gl/GlCall.h"

#include <type_traits>
#include <utility>

namespace plimo::renderer::gl {
namespace {

// Not owned and not guarded by a lock. While it is null, no records are built.
GlCallListener* listener = nullptr;

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
// Arguments of type const char* pick this overload over const void*, which is why attribute and
// uniform names arrive as text and not as addresses.
GlCallArg toArg(const char* text) { return std::string(text != nullptr ? text : ""); }
// Keeps the address only; the data behind it is not copied.
GlCallArg toArg(const void* pointer) { return pointer; }
// Widening is exact but does not restore decimals: 0.1f arrives as the double value of 0.1f, which
// differs from 0.1.
GlCallArg toArg(float value) { return static_cast<double>(value); }
// Takes GLenum, GLint, GLboolean, GLsizeiptr and the other integer types. The value survives the
// widening: a GLuint of 4294967295 stays positive, and a GLint of -1 stays -1. The constraint
// keeps floats and pointers on the overloads above.
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
GlCallArg toArg(T value) {
  return static_cast<int64_t>(value);
}

// The braced list converts the arguments from left to right, so args keeps the order of the call;
// with no arguments it is empty. The record stores the name pointer itself, so callers pass string
// literals.
template <typename... Args>
GlCallRecord makeRecord(const char* name, Args... args) {
  GlCallRecord record;
  record.name = name;
  record.args = {toArg(args)...};
  return record;
}

// Reports a finished call with its result and the floats behind a value pointer.
template <typename... Args>
void noteCall(const char* name, int64_t result, const GLfloat* values, size_t valueCount,
              Args... args) {
  // Leaving before makeRecord spares normal rendering the vector and string allocations.
  if (listener == nullptr) return;
  GlCallRecord record = makeRecord(name, args...);
  record.result = result;
  // The floats are copied, so the record does not depend on the caller's array.
  if (values != nullptr) record.values.assign(values, values + valueCount);
  // The record is a local object that ends with this function, so a listener must copy whatever it
  // wants to keep.
  listener->onGlCall(record);
}

// For entry points that return nothing; the record's result stays 0.
template <typename... Args>
void note(const char* name, Args... args) {
  noteCall(name, 0, nullptr, 0, args...);
}

// The result comes before the call's own arguments: noteResult("glCreateShader", shader, type)
// records shader as the result and type as the only argument.
template <typename... Args>
void noteResult(const char* name, int64_t result, Args... args) {
  noteCall(name, result, nullptr, 0, args...);
}

// Here count is in uniform elements and perElement is the number of floats in one, so two vec4
// give 2 * 4 = 8 floats. A zero or negative count copies none; without the check, a negative count
// would turn into a huge size_t.
void noteValues(const char* name, GLint location, GLsizei count, const GLfloat* value,
                size_t perElement) {
  const size_t total = count > 0 ? static_cast<size_t>(count) * perElement : 0;
  noteCall(name, 0, value, total, location, count, static_cast<const void*>(value));
}

// As noteValues, with transpose recorded between count and the pointer. Two 4 x 4 matrices give 2
// * 16 = 32 floats.
void noteMatrix(const char* name, GLint location, GLsizei count, GLboolean transpose,
                const GLfloat* value, size_t perElement) {
  const size_t total = count > 0 ? static_cast<size_t>(count) * perElement : 0;
  noteCall(name, 0, value, total, location, count, transpose, static_cast<const void*>(value));
}

// Must follow the glGen* call, which is what fills names. Only the first name becomes the result,
// so for n = 3 the other two are reachable only through the recorded pointer; for n = 0 the array
// is not read.
void noteGenerated(const char* name, GLsizei n, const GLuint* names) {
  noteResult(name, n > 0 ? names[0] : 0, n, static_cast<const void*>(names));
}

// Reading names after the delete works because glDelete* takes the array as const and leaves its
// values in place.
void noteDeleted(const char* name, GLsizei n, const GLuint* names) {
  noteResult(name, n > 0 ? names[0] : 0, n, static_cast<const void*>(names));
}

}  // namespace

// Protected and not virtual, as declared in the header, so a listener cannot be deleted through a
// GlCallListener pointer.
GlCallListener::~GlCallListener() = default;

// Returning the former listener lets a caller put it back afterwards, so installations can nest.
GlCallListener* setGlCallListener(GlCallListener* newListener) {
  return std::exchange(listener, newListener);
}

// The update call answers whether GL has to be told. On false nothing happens here, so glCallCount
// measures the calls that reach the driver and not the requests made.
void cachedEnable(GlContext& gl, GLenum cap) {
  if (gl.updateEnable(cap)) enable(gl, cap);
}

void cachedDisable(GlContext& gl, GLenum cap) {
  if (gl.updateDisable(cap)) disable(gl, cap);
}

void cachedActiveTexture(GlContext& gl, GLenum unit) {
  if (gl.updateActiveTexture(unit)) activeTexture(gl, unit);
}

// The cache is asked about the pair of target and buffer, as each target has a binding of its own.
void cachedBindBuffer(GlContext& gl, GLenum target, GLuint buffer) {
  if (gl.updateBindBuffer(target, buffer)) bindBuffer(gl, target, buffer);
}

// Neither asks nor informs the cache, so a later cachedEnable or cachedDisable decides without
// knowing of this call. The same holds for disable, activeTexture and bindBuffer below.
void enable(GlContext& gl, GLenum cap) {
  ++gl.glCallCount;
  glEnable(cap);
  note("glEnable", cap);
}

void disable(GlContext& gl, GLenum cap) {
  ++gl.glCallCount;
  glDisable(cap);
  note("glDisable", cap);
}

void activeTexture(GlContext& gl, GLenum unit) {
  ++gl.glCallCount;
  glActiveTexture(unit);
  note("glActiveTexture", unit);
}

void bindBuffer(GlContext& gl, GLenum target, GLuint buffer) {
  ++gl.glCallCount;
  glBindBuffer(target, buffer);
  note("glBindBuffer", target, buffer);
}

// Counts as one call however many names it makes.
void genBuffers(GlContext& gl, GLsizei n, GLuint* buffers) {
  ++gl.glCallCount;
  glGenBuffers(n, buffers);
  noteGenerated("glGenBuffers", n, buffers);
}

void deleteBuffers(GlContext& gl, GLsizei n, const GLuint* buffers) {
  ++gl.glCallCount;
  glDeleteBuffers(n, buffers);
  noteDeleted("glDeleteBuffers", n, buffers);
}

// Null data is allowed by GL and allocates the store without filling it. The record holds the size
// and the address, not the contents.
void bufferData(GlContext& gl, GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  ++gl.glCallCount;
  glBufferData(target, size, data, usage);
  note("glBufferData", target, size, data, usage);
}

// Writes into a store that bufferData has already allocated; GL rejects a range that runs past its
// end.
void bufferSubData(GlContext& gl, GLenum target, GLintptr offset, GLsizeiptr size,
                   const void* data) {
  ++gl.glCallCount;
  glBufferSubData(target, offset, size, data);
  note("glBufferSubData", target, offset, size, data);
}

void enableVertexAttribArray(GlContext& gl, GLuint index) {
  ++gl.glCallCount;
  glEnableVertexAttribArray(index);
  note("glEnableVertexAttribArray", index);
}

void disableVertexAttribArray(GlContext& gl, GLuint index) {
  ++gl.glCallCount;
  glDisableVertexAttribArray(index);
  note("glDisableVertexAttribArray", index);
}

// With a buffer bound to GL_ARRAY_BUFFER, pointer is a byte offset into that buffer, and GL
// remembers the buffer bound at this moment. The right buffer must therefore be bound before the
// call.
void vertexAttribPointer(GlContext& gl, GLuint index, GLint size, GLenum type, GLboolean normalized,
                         GLsizei stride, const void* pointer) {
  ++gl.glCallCount;
  glVertexAttribPointer(index, size, type, normalized, stride, pointer);
  note("glVertexAttribPointer", index, size, type, normalized, stride, pointer);
}

// With a buffer bound to GL_ELEMENT_ARRAY_BUFFER, indices is a byte offset into it; count is the
// number of indices, not of triangles.
void drawElements(GlContext& gl, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ++gl.glCallCount;
  glDrawElements(mode, count, type, indices);
  note("glDrawElements", mode, count, type, indices);
}

void drawArrays(GlContext& gl, GLenum mode, GLint first, GLsizei count) {
  ++gl.glCallCount;
  glDrawArrays(mode, first, count);
  note("glDrawArrays", mode, first, count);
}

// GL returns 0 on failure, which is passed on and recorded unchanged.
GLuint createShader(GlContext& gl, GLenum type) {
  ++gl.glCallCount;
  const GLuint shader = glCreateShader(type);
  noteResult("glCreateShader", shader, type);
  return shader;
}

// GL keeps a shader that is still attached to a program until it is detached or the program goes.
void deleteShader(GlContext& gl, GLuint shader) {
  ++gl.glCallCount;
  glDeleteShader(shader);
  note("glDeleteShader", shader);
}

// Reports the source as one joined text and not as pointers, so it builds its record itself
// instead of calling note.
void shaderSource(GlContext& gl, GLuint shader, GLsizei count, const GLchar* const* strings,
                  const GLint* lengths) {
  ++gl.glCallCount;
  glShaderSource(shader, count, strings, lengths);
  // Joining the pieces is work only a listener needs.
  if (listener == nullptr) return;
  std::string text;
  for (GLsizei i = 0; i < count; ++i) {
    // A null lengths array or a negative entry means the piece ends at its terminating zero. For
    // the pieces "ab" and "cd" with lengths 1 and -1, the text is "acd".
    if (lengths != nullptr && lengths[i] >= 0) {
      text.append(strings[i], static_cast<size_t>(lengths[i]));
    } else {
      text.append(strings[i]);
    }
  }
  // The recorded arguments are shader, count and the joined text; the lengths are already applied
  // and do not appear.
  GlCallRecord record = makeRecord("glShaderSource", shader, count);
  record.args.emplace_back(std::move(text));
  listener->onGlCall(record);
}

// Returns no verdict: success has to be asked for through getShaderiv with GL_COMPILE_STATUS.
void compileShader(GlContext& gl, GLuint shader) {
  ++gl.glCallCount;
  glCompileShader(shader);
  note("glCompileShader", shader);
}

// The value the driver wrote becomes the result. It is read even when no listener is installed, so
// params must not be null.
void getShaderiv(GlContext& gl, GLuint shader, GLenum pname, GLint* params) {
  ++gl.glCallCount;
  glGetShaderiv(shader, pname, params);
  noteResult("glGetShaderiv", *params, shader, pname);
}

// The log and its length are outputs and stay out of the record.
void getShaderInfoLog(GlContext& gl, GLuint shader, GLsizei bufSize, GLsizei* length,
                      GLchar* infoLog) {
  ++gl.glCallCount;
  glGetShaderInfoLog(shader, bufSize, length, infoLog);
  note("glGetShaderInfoLog", shader, bufSize);
}

GLuint createProgram(GlContext& gl) {
  ++gl.glCallCount;
  const GLuint program = glCreateProgram();
  noteResult("glCreateProgram", program);
  return program;
}

void deleteProgram(GlContext& gl, GLuint program) {
  ++gl.glCallCount;
  glDeleteProgram(program);
  note("glDeleteProgram", program);
}

void attachShader(GlContext& gl, GLuint program, GLuint shader) {
  ++gl.glCallCount;
  glAttachShader(program, shader);
  note("glAttachShader", program, shader);
}

// A successful link sets the program's uniforms back to zero and can assign new uniform locations,
// so look-ups and uploads belong after it.
void linkProgram(GlContext& gl, GLuint program) {
  ++gl.glCallCount;
  glLinkProgram(program);
  note("glLinkProgram", program);
}

void getProgramiv(GlContext& gl, GLuint program, GLenum pname, GLint* params) {
  ++gl.glCallCount;
  glGetProgramiv(program, pname, params);
  noteResult("glGetProgramiv", *params, program, pname);
}

void getProgramInfoLog(GlContext& gl, GLuint program, GLsizei bufSize, GLsizei* length,
                       GLchar* infoLog) {
  ++gl.glCallCount;
  glGetProgramInfoLog(program, bufSize, length, infoLog);
  note("glGetProgramInfoLog", program, bufSize);
}

// Only the inputs are recorded; length, size, type and name go to the caller alone.
void getActiveAttrib(GlContext& gl, GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                     GLint* size, GLenum* type, GLchar* name) {
  ++gl.glCallCount;
  glGetActiveAttrib(program, index, bufSize, length, size, type, name);
  note("glGetActiveAttrib", program, index, bufSize);
}

// GL gives -1 for a name that is not an active attribute. The signed type matters: the record then
// holds -1, not 4294967295.
GLint getAttribLocation(GlContext& gl, GLuint program, const GLchar* name) {
  ++gl.glCallCount;
  const GLint location = glGetAttribLocation(program, name);
  noteResult("glGetAttribLocation", location, program, name);
  return location;
}

// Also -1 for an unknown or unused name; GL silently ignores uniform uploads to location -1.
GLint getUniformLocation(GlContext& gl, GLuint program, const GLchar* name) {
  ++gl.glCallCount;
  const GLint location = glGetUniformLocation(program, name);
  noteResult("glGetUniformLocation", location, program, name);
  return location;
}

// The uniform functions below write to the program made current here, not to one they are given.
void useProgram(GlContext& gl, GLuint program) {
  ++gl.glCallCount;
  glUseProgram(program);
  note("glUseProgram", program);
}

// For a sampler, v0 is the index of the texture unit, such as 0, not the enum GL_TEXTURE0.
void uniform1i(GlContext& gl, GLint location, GLint v0) {
  ++gl.glCallCount;
  glUniform1i(location, v0);
  note("glUniform1i", location, v0);
}

void uniform1f(GlContext& gl, GLint location, GLfloat v0) {
  ++gl.glCallCount;
  glUniform1f(location, v0);
  note("glUniform1f", location, v0);
}

void uniform2f(GlContext& gl, GLint location, GLfloat v0, GLfloat v1) {
  ++gl.glCallCount;
  glUniform2f(location, v0, v1);
  note("glUniform2f", location, v0, v1);
}

void uniform3f(GlContext& gl, GLint location, GLfloat v0, GLfloat v1, GLfloat v2) {
  ++gl.glCallCount;
  glUniform3f(location, v0, v1, v2);
  note("glUniform3f", location, v0, v1, v2);
}

void uniform4f(GlContext& gl, GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) {
  ++gl.glCallCount;
  glUniform4f(location, v0, v1, v2, v3);
  note("glUniform4f", location, v0, v1, v2, v3);
}

void uniform1fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value) {
  ++gl.glCallCount;
  glUniform1fv(location, count, value);
  noteValues("glUniform1fv", location, count, value, 1);
}

void uniform2fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value) {
  ++gl.glCallCount;
  glUniform2fv(location, count, value);
  noteValues("glUniform2fv", location, count, value, 2);
}

// The 3 is floats per element: a count of 2 puts 6 floats in the record.
void uniform3fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value) {
  ++gl.glCallCount;
  glUniform3fv(location, count, value);
  noteValues("glUniform3fv", location, count, value, 3);
}

void uniform4fv(GlContext& gl, GLint location, GLsizei count, const GLfloat* value) {
  ++gl.glCallCount;
  glUniform4fv(location, count, value);
  noteValues("glUniform4fv", location, count, value, 4);
}

// OpenGL ES 2.0 accepts only GL_FALSE for transpose, so the matrices must come in column by
// column.
void uniformMatrix3fv(GlContext& gl, GLint location, GLsizei count, GLboolean transpose,
                      const GLfloat* value) {
  ++gl.glCallCount;
  glUniformMatrix3fv(location, count, transpose, value);
  noteMatrix("glUniformMatrix3fv", location, count, transpose, value, 9);
}

void uniformMatrix4fv(GlContext& gl, GLint location, GLsizei count, GLboolean transpose,
                      const GLfloat* value) {
  ++gl.glCallCount;
  glUniformMatrix4fv(location, count, transpose, value);
  noteMatrix("glUniformMatrix4fv", location, count, transpose, value, 16);
}

void genTextures(GlContext& gl, GLsizei n, GLuint* textures) {
  ++gl.glCallCount;
  glGenTextures(n, textures);
  noteGenerated("glGenTextures", n, textures);
}

void deleteTextures(GlContext& gl, GLsizei n, const GLuint* textures) {
  ++gl.glCallCount;
  glDeleteTextures(n, textures);
  noteDeleted("glDeleteTextures", n, textures);
}

// Binds on the unit chosen by the last activeTexture call and goes to GL every time, even for a
// texture already bound.
void bindTexture(GlContext& gl, GLenum target, GLuint texture) {
  ++gl.glCallCount;
  glBindTexture(target, texture);
  note("glBindTexture", target, texture);
}

void texParameteri(GlContext& gl, GLenum target, GLenum pname, GLint param) {
  ++gl.glCallCount;
  glTexParameteri(target, pname, param);
  note("glTexParameteri", target, pname, param);
}

// Null pixels allocate the image without defining its contents. OpenGL ES 2.0 wants internalformat
// to equal format.
void texImage2D(GlContext& gl, GLenum target, GLint level, GLint internalformat, GLsizei width,
                GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  ++gl.glCallCount;
  glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  note("glTexImage2D", target, level, internalformat, width, height, border, format, type, pixels);
}

// Replaces part of an image that must already exist, keeping its size and format.
void texSubImage2D(GlContext& gl, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                   GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
  ++gl.glCallCount;
  glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  note("glTexSubImage2D", target, level, xoffset, yoffset, width, height, format, type, pixels);
}

// Has no format or type: internalformat names the compression, and imageSize is the size of data
// in bytes.
void compressedTexImage2D(GlContext& gl, GLenum target, GLint level, GLenum internalformat,
                          GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                          const void* data) {
  ++gl.glCallCount;
  glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  note("glCompressedTexImage2D", target, level, internalformat, width, height, border, imageSize,
       data);
}

// Changes how later uploads and reads step through client memory. With the default unpack
// alignment of 4, an RGB row 3 pixels wide holds 9 bytes but the next row is read 12 bytes on.
void pixelStorei(GlContext& gl, GLenum pname, GLint param) {
  ++gl.glCallCount;
  glPixelStorei(pname, param);
  note("glPixelStorei", pname, param);
}

void genFramebuffers(GlContext& gl, GLsizei n, GLuint* framebuffers) {
  ++gl.glCallCount;
  glGenFramebuffers(n, framebuffers);
  noteGenerated("glGenFramebuffers", n, framebuffers);
}

void deleteFramebuffers(GlContext& gl, GLsizei n, const GLuint* framebuffers) {
  ++gl.glCallCount;
  glDeleteFramebuffers(n, framebuffers);
  noteDeleted("glDeleteFramebuffers", n, framebuffers);
}

void bindFramebuffer(GlContext& gl, GLenum target, GLuint framebuffer) {
  ++gl.glCallCount;
  glBindFramebuffer(target, framebuffer);
  note("glBindFramebuffer", target, framebuffer);
}

// Attaches to the framebuffer bound at the time; texture 0 detaches. In OpenGL ES 2.0 level must
// be 0.
void framebufferTexture2D(GlContext& gl, GLenum target, GLenum attachment, GLenum textarget,
                          GLuint texture, GLint level) {
  ++gl.glCallCount;
  glFramebufferTexture2D(target, attachment, textarget, texture, level);
  note("glFramebufferTexture2D", target, attachment, textarget, texture, level);
}

void framebufferRenderbuffer(GlContext& gl, GLenum target, GLenum attachment,
                             GLenum renderbuffertarget, GLuint renderbuffer) {
  ++gl.glCallCount;
  glFramebufferRenderbuffer(target, attachment, renderbuffertarget, renderbuffer);
  note("glFramebufferRenderbuffer", target, attachment, renderbuffertarget, renderbuffer);
}

// Anything but GL_FRAMEBUFFER_COMPLETE means the framebuffer cannot be drawn to; the status is
// returned for the caller to judge.
GLenum checkFramebufferStatus(GlContext& gl, GLenum target) {
  ++gl.glCallCount;
  const GLenum status = glCheckFramebufferStatus(target);
  noteResult("glCheckFramebufferStatus", status, target);
  return status;
}

void genRenderbuffers(GlContext& gl, GLsizei n, GLuint* renderbuffers) {
  ++gl.glCallCount;
  glGenRenderbuffers(n, renderbuffers);
  noteGenerated("glGenRenderbuffers", n, renderbuffers);
}

void deleteRenderbuffers(GlContext& gl, GLsizei n, const GLuint* renderbuffers) {
  ++gl.glCallCount;
  glDeleteRenderbuffers(n, renderbuffers);
  noteDeleted("glDeleteRenderbuffers", n, renderbuffers);
}

void bindRenderbuffer(GlContext& gl, GLenum target, GLuint renderbuffer) {
  ++gl.glCallCount;
  glBindRenderbuffer(target, renderbuffer);
  note("glBindRenderbuffer", target, renderbuffer);
}

void renderbufferStorage(GlContext& gl, GLenum target, GLenum internalformat, GLsizei width,
                         GLsizei height) {
  ++gl.glCallCount;
  glRenderbufferStorage(target, internalformat, width, height);
  note("glRenderbufferStorage", target, internalformat, width, height);
}

// Sets the same factors for colour and alpha, unlike blendFuncSeparate.
void blendFunc(GlContext& gl, GLenum sfactor, GLenum dfactor) {
  ++gl.glCallCount;
  glBlendFunc(sfactor, dfactor);
  note("glBlendFunc", sfactor, dfactor);
}

void blendFuncSeparate(GlContext& gl, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha,
                       GLenum dstAlpha) {
  ++gl.glCallCount;
  glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
  note("glBlendFuncSeparate", srcRGB, dstRGB, srcAlpha, dstAlpha);
}

void blendEquation(GlContext& gl, GLenum mode) {
  ++gl.glCallCount;
  glBlendEquation(mode);
  note("glBlendEquation", mode);
}

void blendEquationSeparate(GlContext& gl, GLenum modeRGB, GLenum modeAlpha) {
  ++gl.glCallCount;
  glBlendEquationSeparate(modeRGB, modeAlpha);
  note("glBlendEquationSeparate", modeRGB, modeAlpha);
}

void depthFunc(GlContext& gl, GLenum func) {
  ++gl.glCallCount;
  glDepthFunc(func);
  note("glDepthFunc", func);
}

// The mask also governs clear: with GL_FALSE, clearing the depth buffer changes nothing.
void depthMask(GlContext& gl, GLboolean flag) {
  ++gl.glCallCount;
  glDepthMask(flag);
  note("glDepthMask", flag);
}

void colorMask(GlContext& gl, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  ++gl.glCallCount;
  glColorMask(red, green, blue, alpha);
  note("glColorMask", red, green, blue, alpha);
}

void cullFace(GlContext& gl, GLenum mode) {
  ++gl.glCallCount;
  glCullFace(mode);
  note("glCullFace", mode);
}

void frontFace(GlContext& gl, GLenum mode) {
  ++gl.glCallCount;
  glFrontFace(mode);
  note("glFrontFace", mode);
}

void lineWidth(GlContext& gl, GLfloat width) {
  ++gl.glCallCount;
  glLineWidth(width);
  note("glLineWidth", width);
}

void viewport(GlContext& gl, GLint x, GLint y, GLsizei width, GLsizei height) {
  ++gl.glCallCount;
  glViewport(x, y, width, height);
  note("glViewport", x, y, width, height);
}

void scissor(GlContext& gl, GLint x, GLint y, GLsizei width, GLsizei height) {
  ++gl.glCallCount;
  glScissor(x, y, width, height);
  note("glScissor", x, y, width, height);
}

void clearColor(GlContext& gl, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  ++gl.glCallCount;
  glClearColor(red, green, blue, alpha);
  note("glClearColor", red, green, blue, alpha);
}

// The scissor rectangle, when enabled, and the colour and depth masks limit what is cleared.
void clear(GlContext& gl, GLbitfield mask) {
  ++gl.glCallCount;
  glClear(mask);
  note("glClear", mask);
}

// Only the first integer is recorded, though some names write more: GL_VIEWPORT fills four, so
// data must have room for them. It is read with or without a listener and must not be null.
void getIntegerv(GlContext& gl, GLenum pname, GLint* data) {
  ++gl.glCallCount;
  glGetIntegerv(pname, data);
  noteResult("glGetIntegerv", *data, pname);
}

// The returned text belongs to the driver and must not be freed; the record holds only the name
// asked for.
const GLubyte* getString(GlContext& gl, GLenum name) {
  ++gl.glCallCount;
  const GLubyte* text = glGetString(name);
  note("glGetString", name);
  return text;
}

// Reading an error also clears it in GL, so a later caller will not see it again. The query itself
// counts as a call.
GLenum getError(GlContext& gl) {
  ++gl.glCallCount;
  const GLenum error = glGetError();
  noteResult("glGetError", error);
  return error;
}

// The report comes after the read, so pixels is already filled when the listener runs.
void readPixels(GlContext& gl, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                GLenum type, void* pixels) {
  ++gl.glCallCount;
  glReadPixels(x, y, width, height, format, type, pixels);
  note("glReadPixels", x, y, width, height, format, type, static_cast<const void*>(pixels));
}

// Sends queued commands to the driver without waiting. Not to be confused with the flush member of
// GlContext, which the benchmark uses to empty the state cache.
void flush(GlContext& gl) {
  ++gl.glCallCount;
  glFlush();
  note("glFlush");
}

// Blocks until GL has completed all earlier commands; the texture upload benchmark calls it inside
// its timed loop so that the upload itself is measured.
void finish(GlContext& gl) {
  ++gl.glCallCount;
  glFinish();
  note("glFinish");
}

}  // namespace plimo::renderer::gl
