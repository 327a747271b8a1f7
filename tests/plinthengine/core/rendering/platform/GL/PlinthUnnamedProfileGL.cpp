// Preloaded into a program that judges its GL context: the context's profile
// mask names neither profile, as some drivers answer for a compatibility
// context made without asking for a version, which Mesa never does.
// PLINTH_UNNAMED_PROFILE_GL=hidden also leaves GL_ARB_compatibility out of
// the extensions read one by one, as a core context's list would. Built
// without the sanitizers: it is preloaded beside them.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace
{

using GetIntegerv = void (*)(GLenum, GLint*);
using GetStringi = const GLubyte* (*)(GLenum, GLuint);

GetIntegerv RealGetIntegerv()
{
    static const auto real = reinterpret_cast<GetIntegerv>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    return real;
}

GetStringi RealGetStringi()
{
    static const auto real = reinterpret_cast<GetStringi>(dlsym(RTLD_NEXT, "glGetStringi"));
    return real;
}

bool Hidden()
{
    const char* setting = std::getenv("PLINTH_UNNAMED_PROFILE_GL");
    return setting != nullptr && std::strcmp(setting, "hidden") == 0;
}

// Where GL_ARB_compatibility stands in the current context's own list; -1
// where it is not listed.
GLint HiddenIndex()
{
    GLint count = 0;
    RealGetIntegerv()(GL_NUM_EXTENSIONS, &count);
    for (GLint index = 0; index < count; ++index)
    {
        const auto* name =
            reinterpret_cast<const char*>(RealGetStringi()(GL_EXTENSIONS, GLuint(index)));
        if (name != nullptr && std::strcmp(name, "GL_ARB_compatibility") == 0)
        {
            return index;
        }
    }
    return -1;
}

}  // namespace

extern "C" void glGetIntegerv(GLenum name, GLint* data)
{
    RealGetIntegerv()(name, data);
    if (name == GL_CONTEXT_PROFILE_MASK)
    {
        *data = 0;
    }
    else if (name == GL_NUM_EXTENSIONS && Hidden() && HiddenIndex() >= 0)
    {
        --*data;
    }
}

extern "C" const GLubyte* glGetStringi(GLenum name, GLuint index)
{
    if (name == GL_EXTENSIONS && Hidden())
    {
        const GLint hidden = HiddenIndex();
        if (hidden >= 0 && index >= GLuint(hidden))
        {
            ++index;
        }
    }
    return RealGetStringi()(name, index);
}
