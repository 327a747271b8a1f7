#include "rendering/gl/PlinthShaderProgramGL.h"

namespace Plinth::PRendering
{

PString* PShaderSource::GetEmptyCode()
{
    static PString s_emptyCode;
    return &s_emptyCode;
}

PShaderSource::PShaderSource() : m_code(GetEmptyCode()) {}

PShaderSource::~PShaderSource()
{
    // The text object is not the source's to free.
    m_profile = 0;
}

}  // namespace Plinth::PRendering
