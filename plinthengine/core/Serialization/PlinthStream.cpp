#include "Serialization/PlinthStream.h"

namespace Plinth::PSerialization
{

PStream::PStream(const char* name)
{
    setName(name);
}

void PStream::setName(const char* name)
{
    if (m_name.set(name) != PE_NO_ERROR)
    {
        m_name.set(nullptr);
    }
}

}  // namespace Plinth::PSerialization
