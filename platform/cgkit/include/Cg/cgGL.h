// The shader runtime's GL calls: loading compiled programs into GL, binding
// them per stage, and handing GL uniform values, textures and vertex arrays.
// Each program becomes a separable GL program; the bound programs of the
// vertex and fragment stages meet in one program pipeline. Every call here
// runs on the thread whose GL context is current.
#pragma once

#include <Cg/cg.h>

#include <GL/gl.h>

enum CGGLenum : int
{
    CG_GL_VERTEX = 8,
    CG_GL_FRAGMENT = 9,
};

void cgGLSetDebugMode(CGbool debug);
// True for the ARB profiles when the current GL context is one the game draws
// with (OpenGL 4.1 or later with the compatibility profile, the measure that
// cgGLLoadProgram takes); a core context is refused, though it runs the GLSL
// 4.10 programs.
CGbool cgGLIsProfileSupported(CGprofile profile);
// The newest profile of the stage that the current GL context supports, or
// CG_PROFILE_UNKNOWN.
CGprofile cgGLGetLatestProfile(CGGLenum profileType);
void cgGLEnableProfile(CGprofile profile);
void cgGLDisableProfile(CGprofile profile);

// Builds the GL program; a GL error goes to the context's listing and raises
// CG_PROGRAM_LOAD_ERROR. Values set before the load are sent with it.
void cgGLLoadProgram(CGprogram program);
// Makes the program current for its stage; it runs while its profile is enabled.
void cgGLBindProgram(CGprogram program);
void cgGLUnbindProgram(CGprofile profile);

// Uniform values. A vector setter fills the first components of a vector
// parameter; on a varying input it sets the attribute's current value, used
// when no array feeds it. Array setters take the first element and the
// element count (0: to the end of the array). Matrices are given column by
// column.
void cgGLSetParameter1f(CGparameter parameter, float x);
void cgGLSetParameter2fv(CGparameter parameter, const float* values);
void cgGLSetParameter3fv(CGparameter parameter, const float* values);
void cgGLSetParameter4fv(CGparameter parameter, const float* values);
void cgGLSetParameterArray1f(CGparameter parameter, long offset, long elementCount,
                             const float* values);
void cgGLSetParameterArray2f(CGparameter parameter, long offset, long elementCount,
                             const float* values);
void cgGLSetParameterArray3f(CGparameter parameter, long offset, long elementCount,
                             const float* values);
void cgGLSetParameterArray4f(CGparameter parameter, long offset, long elementCount,
                             const float* values);
void cgGLSetMatrixParameterfc(CGparameter parameter, const float* matrix);
void cgGLSetMatrixParameterArrayfc(CGparameter parameter, long offset, long elementCount,
                                   const float* matrices);

// Samplers: the texture unit is fixed when the program is compiled.
void cgGLSetTextureParameter(CGparameter parameter, GLuint texture);
// Binds the parameter's texture to its unit (glActiveTexture is left on it).
void cgGLEnableTextureParameter(CGparameter parameter);
// Binds no texture to the parameter's unit.
void cgGLDisableTextureParameter(CGparameter parameter);
// GL_TEXTURE0 + the parameter's unit; GL_INVALID_OPERATION for a non-sampler.
GLenum cgGLGetTextureEnum(CGparameter parameter);

// Vertex arrays of varying inputs.
void cgGLSetParameterPointer(CGparameter parameter, GLint componentCount, GLenum type,
                             GLsizei stride, const GLvoid* pointer);
void cgGLEnableClientState(CGparameter parameter);
void cgGLDisableClientState(CGparameter parameter);
