/*
 * Gives every stream a name and a reopen that closes and then opens again under that name. A name
 * that cannot be stored is left unset.
 */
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

bool PStream::reopen()
{
    const bool closed = close();
    // open replaces the name it is given.
    PString name;
    name.set(getName());
    const bool opened = open(name.c_str());
    return closed && opened;
}

}  // namespace Plinth::PSerialization
