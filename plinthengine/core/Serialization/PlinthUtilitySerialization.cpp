/*
 * Holds the serialization module as one function-local static utility. initialize declares the
 * cluster file classes and sets the flag that IsRegistered reports. terminate clears the member
 * converters and then clears that flag.
 */
#include "Serialization/PlinthUtilitySerialization.h"

#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthMemberConverter.h"

namespace Plinth::PSerialization
{

namespace
{

bool g_registered = false;

}  // namespace

PUtilitySerialization::PUtilitySerialization() : PUtility("Serialization") {}

PUtilitySerialization& RegisterSerializationModule()
{
    static PUtilitySerialization s_module;
    return s_module;
}

PResult PUtilitySerialization::initialize()
{
    PBinary::DeclareClusterFileClasses();
    g_registered = true;
    return PE_NO_ERROR;
}

PResult PUtilitySerialization::terminate()
{
    PBinary::PInternal::clearMemberConverters();
    g_registered = false;
    return PE_NO_ERROR;
}

bool PUtilitySerialization::IsRegistered()
{
    return g_registered;
}

}  // namespace Plinth::PSerialization
