// The post-load passes of a loaded cluster.
#include <cstring>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDataMemberDynamic.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthWorld.h"
#include "PlinthError.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "ObjectModel\\PlinthCluster";

// Whether the cluster imports a class descriptor under that name.
bool ImportsClass(const PCluster& cluster, const char* name)
{
    // The descriptor of class descriptors. An import counts only if its target type is that type
    // or derives from it, so imports of other assets with the same id are ignored.
    const PClassDescriptor* classClass = PClassDescriptor::GetClassDescriptor();
    for (PClusterObjectIterator it(cluster, PAssetReferenceImport::GetClassDescriptor());
         !it.isDone(); it.advance())
    {
        const auto* import = static_cast<const PAssetReferenceImport*>(it.getObject());
        // The id's text is checked for null before strcmp is called.
        if (import->m_targetAssetType != nullptr &&
            import->m_targetAssetType->isTypeOf(classClass) && import->m_id.c_str() != nullptr &&
            std::strcmp(import->m_id.c_str(), name) == 0)
        {
            return true;
        }
    }
    return false;
}

// The dynamic class published under that name by another file, or null.
PClassDescriptor* FindRegisteredDynamicClass(const char* name)
{
    // Only an asset whose type derives from the dynamic class descriptor type is returned. A
    // non-class asset under the same name gives null.
    const PAssetReference* reference = PAssetReference::findAsset(name);
    if (reference == nullptr || reference->m_asset == nullptr ||
        reference->m_assetType == nullptr ||
        !reference->m_assetType->isTypeOf(PClassDescriptorDynamic::GetClassDescriptor()))
    {
        return nullptr;
    }
    return static_cast<PClassDescriptor*>(reference->m_asset);
}

// Whether a class of the namespace names descriptor as its parent or as a
// member's type.
bool IsClassReferenced(const PNamespace& space, const PClassDescriptor* descriptor)
{
    for (auto* e = space.m_classes.first(); e != space.m_classes.end(); e = e->next())
    {
        const PClassDescriptor* other = e->get();
        // A class naming itself as a member type or parent does not count, so self-reference never
        // keeps a descriptor alive.
        if (other == descriptor)
        {
            continue;
        }
        if (other->m_parent == descriptor)
        {
            return true;
        }
        for (auto* m = other->m_dataMembers.first(); m != other->m_dataMembers.end(); m = m->next())
        {
            if (static_cast<const PClassDataMember*>(m->get())->m_type == descriptor)
            {
                return true;
            }
        }
    }
    return false;
}

// For each dynamic class that this cluster defines and also imports under the same name, a
// registered dynamic class published elsewhere takes its place. Every instance list of the local
// class is moved to the registered class. The local descriptor is then deleted unless another
// class still refers to it.
PResult ReplaceImportedClasses(PCluster& cluster)
{
    constexpr const char* kFunction = "Plinth::PCluster::fixInstancesAfterLoading";
    auto* e = cluster.m_classes.first();
    while (e != cluster.m_classes.end())
    {
        // The successor is read before the descriptor may be deleted, so the walk never goes back
        // through the entry afterwards.
        auto* next = e->next();
        PClassDescriptor* replaced = e->get();
        // Short-circuit: only named dynamic classes that the cluster imports are ever looked up.
        PClassDescriptor* registered = replaced->isDynamic() && replaced->m_name != nullptr &&
                                               ImportsClass(cluster, replaced->m_name)
                                           ? FindRegisteredDynamicClass(replaced->m_name)
                                           : nullptr;
        // Equal pointers mean the cluster's own descriptor is the registered one, so there is
        // nothing to replace.
        if (registered == nullptr || registered == replaced)
        {
            e = next;
            continue;
        }
        // The lists keep their storage: the classes must lay objects out alike.
        if (registered->m_size != replaced->m_size ||
            registered->m_alignment != replaced->m_alignment)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "Imported class '%s' lays its objects out in %u bytes aligned to "
                                "%u; the loaded lists of it use %u bytes aligned to %u",
                                replaced->getPrintableName(), registered->m_size,
                                registered->m_alignment, replaced->m_size, replaced->m_alignment);
            // Lists of classes replaced earlier in this walk stay replaced. Lists of this class
            // are left untouched.
            return PE_CORRUPT_DATA;
        }
        for (auto* l = cluster.m_instanceLists.first(); l != cluster.m_instanceLists.end();
             l = l->next())
        {
            PInstanceList* list = l->get();
            if (list->m_classDescriptor != replaced)
            {
                continue;
            }
            // The world counts a list under its class and that class's
            // ancestors: it moves to the registered class's groups.
            if (cluster.m_world != nullptr)
            {
                // The list is removed while it still names the old class, so the world takes it
                // out of the old class's groups. Adding it after the reassignment puts it in the
                // new ones. Doing the reassignment first would leave stale entries behind.
                cluster.m_world->removeInstanceList(list);
            }
            list->m_classDescriptor = registered;
            if (cluster.m_world != nullptr)
            {
                cluster.m_world->addInstanceList(list);
            }
        }
        // A class that others of the file still build on stays with the
        // cluster and goes with it.
        if (!IsClassReferenced(cluster, replaced))
        {
            delete replaced;
        }
        e = next;
    }
    return PE_NO_ERROR;
}

}  // namespace

// The flag makes a second call a no-op. On a failure the flag stays clear, so a later call
// resolves every import again, including those that already succeeded.
PResult PCluster::resolveAssetReferences()
{
    if ((m_flags & PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED) != 0)
    {
        return PE_NO_ERROR;
    }
    for (PClusterObjectIterator it(*this, PAssetReferenceImport::GetClassDescriptor());
         !it.isDone(); it.advance())
    {
        const PResult result = static_cast<PAssetReferenceImport*>(it.getObject())->resolve();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    m_flags |= PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED;
    return PE_NO_ERROR;
}

// Classes are replaced first, so each list's FixInstancesAfterLoading goes to the class the list
// now names. The flag is only set after every list succeeds. After a failure, a retry runs the
// replacement and the fixing again from the start.
PResult PCluster::fixInstancesAfterLoading()
{
    if ((m_flags & PCLUSTER_FLAG_INSTANCES_FIXED) != 0)
    {
        return PE_NO_ERROR;
    }
    PResult result = ReplaceImportedClasses(*this);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The lists of these types are not passed to their class's FixInstancesAfterLoading here.
    const PClassDescriptor* fixedByLoader[] = {
        PAssetReference::GetClassDescriptor(),
        PAssetReferenceImport::GetClassDescriptor(),
        PClassDescriptorDynamic::GetClassDescriptor(),
        PClassDataMemberDynamic::GetClassDescriptor(),
    };
    for (auto* l = m_instanceLists.first(); l != m_instanceLists.end(); l = l->next())
    {
        PInstanceList* list = l->get();
        bool skip = false;
        for (const PClassDescriptor* descriptor : fixedByLoader)
        {
            // This is an exact pointer match, so lists of classes derived from these types are
            // still fixed.
            skip |= list->m_classDescriptor == descriptor;
        }
        if (!skip &&
            (result = list->m_classDescriptor->FixInstancesAfterLoading(list)) != PE_NO_ERROR)
        {
            return result;
        }
    }
    m_flags |= PCLUSTER_FLAG_INSTANCES_FIXED;
    return PE_NO_ERROR;
}

}  // namespace Plinth
