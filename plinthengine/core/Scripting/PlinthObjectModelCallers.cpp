// The callers of the object model's own script methods and functions, which
// the object model declares without them (it does not stand on the binding).
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthWorld.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthTypedObjectResult.h"

namespace Plinth
{

// Attaches caller to the descriptor's member of that name and returns false, changing nothing,
// when no such member is found.
bool SetScriptCaller(PClassDescriptor* descriptor, const char* name, PMemberList list,
                     PCaller* caller)
{
    descriptor->declare();
    // PMEMBER_LIST_FUNCTIONS searches the function table; any other list value searches the method
    // table.
    PClassCallableMember* entry = list == PMEMBER_LIST_FUNCTIONS ? descriptor->findFunction(name)
                                                                 : descriptor->findMethod(name);
    if (entry == nullptr)
    {
        return false;
    }
    // The caller is stored by pointer, so it must outlive the member. The callers passed in below
    // are function-local statics, which last until program exit.
    entry->m_caller = caller;
    return true;
}

// Binds the object model's script-visible members to callers built from the matching C++ members.
// Each SetScriptCaller result is ignored, so a name the descriptor lacks is simply skipped.
void RegisterObjectModelScriptCallers()
{
    // These statics are built on the first call; a later call assigns the same callers to the same
    // members again.
    static PMethodCallerConcrete s_isTypeOf(&PClassDescriptor::isTypeOf);
    static PMethodCallerConcrete s_cString(&PString::c_str);
    static PMethodCallerConcrete s_getClassDescriptor(&PNamespace::findClass);
    static PFunctionCallerConcrete s_getGlobalNamespace(&PNamespace::GetGlobalNamespace);
    static PMethodCallerConcrete s_create(&PCluster::createFromScript);
    static PMethodCallerConcrete s_deleteObject(&PCluster::deleteObjectFromScript);
    static PMethodCallerConcrete s_deleteInstancesOfType(&PCluster::deleteInstancesOfType);
    static PMethodCallerConcrete s_absorb(&PCluster::absorb);
    SetScriptCaller(PClassDescriptor::GetClassDescriptor(), "isTypeOf", PMEMBER_LIST_METHODS,
                    &s_isTypeOf);
    SetScriptCaller(GetStringClassDescriptor(), "c_str", PMEMBER_LIST_METHODS, &s_cString);
    SetScriptCaller(PNamespace::GetClassDescriptor(), "getClassDescriptor", PMEMBER_LIST_METHODS,
                    &s_getClassDescriptor);
    // GetGlobalNamespace goes in the function list and is bound with a function caller rather than
    // a method caller.
    SetScriptCaller(PNamespace::GetClassDescriptor(), "GetGlobalNamespace", PMEMBER_LIST_FUNCTIONS,
                    &s_getGlobalNamespace);
    PClassDescriptor* cluster = PCluster::GetClassDescriptor();
    // The script names differ from the C++ ones here: create calls createFromScript and
    // deleteObject calls deleteObjectFromScript.
    SetScriptCaller(cluster, "create", PMEMBER_LIST_METHODS, &s_create);
    SetScriptCaller(cluster, "deleteObject", PMEMBER_LIST_METHODS, &s_deleteObject);
    SetScriptCaller(cluster, "deleteInstancesOfType", PMEMBER_LIST_METHODS,
                    &s_deleteInstancesOfType);
    SetScriptCaller(cluster, "absorb", PMEMBER_LIST_METHODS, &s_absorb);

    static PMethodCallerConcrete s_getInstanceCount(&PWorld::getInstanceCount);
    SetScriptCaller(PWorld::GetClassDescriptor(), "getInstanceCount", PMEMBER_LIST_METHODS,
                    &s_getInstanceCount);
    static PMethodCallerConcrete s_getID(&PAssetReference::getID);
    static PMethodCallerConcrete s_getAsset(&PAssetReference::getAsset);
    static PMethodCallerConcrete s_getAssetType(&PAssetReference::getAssetType);
    PClassDescriptor* reference = PAssetReference::GetClassDescriptor();
    SetScriptCaller(reference, "getID", PMEMBER_LIST_METHODS, &s_getID);
    SetScriptCaller(reference, "getAsset", PMEMBER_LIST_METHODS, &s_getAsset);
    SetScriptCaller(reference, "getAssetType", PMEMBER_LIST_METHODS, &s_getAssetType);
}

}  // namespace Plinth
