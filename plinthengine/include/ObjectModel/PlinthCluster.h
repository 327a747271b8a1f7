// PCluster: the container of every object that the engine loads from one
// binary asset file or that code creates by class, grouped by class in
// instance lists. The cluster owns the objects, their storage, the object
// buffer that the file reader sub-allocates from, and (as a namespace) the
// dynamic classes created for the file's unknown classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ObjectModel/PlinthFreeList.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace Plinth
{

class PClassDescriptor;
class PWorld;

// Cluster flags (m_flags): which post-load passes have run. Both are set on
// construction and cleared by the file reader, so that the passes run once
// for a loaded cluster and never for one built in code.
enum PClusterFlags : uint32_t
{
    PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED = 0x1,
    PCLUSTER_FLAG_INSTANCES_FIXED = 0x2,
};

// Bit 0 of PCluster::destroy's flags: free the cluster's memory too.
constexpr uint32_t kClusterDestroyFree = 0x1;

// The header of an object buffer: one block aligned to 32, the header in its
// first 32 bytes, the object area after it.
struct PClusterObjectBuffer
{
    PClusterObjectBuffer* m_next;
    uint8_t* m_objectArea;
    // Bytes of the object area open to the sub-allocator.
    size_t m_capacity;
    size_t m_used;
};

class PCluster : public PNamespace, public PSimpleDoubleListElement<PCluster>
{
public:
    static constexpr size_t kObjectBufferAlignment = 32;
    static constexpr size_t kObjectBufferHeaderSize = 32;
    static constexpr uint32_t kInstanceListsPerBlock = 20;

    PCluster();
    // Deletes every list (destroying live objects) and buffer, leaves the
    // world, and deletes the cluster's dynamic classes.
    ~PCluster();

    // Gives the cluster its object buffer: size bytes, of which the first
    // available are sub-allocated by allocateFromObjectBuffer (the rest
    // belongs to the caller), followed by room for instanceListCount list
    // records. PE_INVALID_ARGUMENT for size 0 or size < available, PE_SET_ONCE when the cluster has
    // a buffer already, PE_OUT_OF_MEMORY when memory runs out; each reported.
    PResult setObjectBufferSize(size_t size, size_t available, uint32_t instanceListCount);
    // size bytes of the newest object buffer at the next offset aligned to
    // alignment; null without a buffer or when it has too little room left.
    void* allocateFromObjectBuffer(size_t size, size_t alignment);

    // A new list of instances unbuilt objects in size bytes plus extraBytes,
    // its storage carved from the object buffer when that has room. Null for
    // 0 instances or size 0 (nothing to allocate; not a failure), for an
    // abstract class or a size too small for the instances (each with a
    // warning), or when memory runs out. The cluster is unchanged on failure.
    PInstanceList* allocateInstanceListWithSize(size_t size, uint32_t instances,
                                                PClassDescriptor* descriptor, size_t extraBytes);
    // As above with size = count x class size.
    PInstanceList* allocateInstanceList(uint32_t count, PClassDescriptor* descriptor,
                                        size_t extraBytes);
    // A new list of count objects built from the class's defaults; the first
    // object, or null (count 0, an abstract class, a class without default
    // constructor, or a failure).
    PBase* create(uint32_t count, PClassDescriptor* descriptor, size_t extraBytes = 0);
    // The script form of create: one object, typed by its class (a null object
    // on failure).
    PTypedObject createFromScript(PClassDescriptor* descriptor);

    // Frees the object from its list; a list left empty is deleted unless its
    // storage lies in an object buffer and its class is static. PE_NOT_FOUND when no
    // list holds the object, else freeObject's result.
    PResult deleteObject(PBase* object);
    // The script form of deleteObject: PE_NULL_POINTER for a null object.
    PResult deleteObjectFromScript(PBase* object)
    {
        return object != nullptr ? deleteObject(object) : PE_NULL_POINTER;
    }
    // Deletes every list whose class is exactly descriptor (not subclasses).
    void deleteInstancesOfType(const PClassDescriptor* descriptor);
    // Moves every list, buffer, record and dynamic class of other into this
    // cluster; other is left empty.
    void absorb(PCluster* other);
    // Deletes every list and frees the object buffers.
    void deleteAll();
    void deleteAllInstanceLists();

    // The GL buffer objects of the file's platform vertex and index data.
    void setVertexBuffer(uint32_t buffer) { m_vertexBuffer = buffer; }
    void setIndexBuffer(uint32_t buffer) { m_indexBuffer = buffer; }
    uint32_t getVertexBuffer() const { return m_vertexBuffer; }
    uint32_t getIndexBuffer() const { return m_indexBuffer; }

    // Loads the asset file at path into a new cluster (allocated with
    // Plinth::Allocate), which then belongs to the caller (destroy with
    // kClusterDestroyFree) and keeps the path as its file name; the post-load
    // passes have not run. PE_NULL_POINTER for a null path; PE_FILE_NOT_FOUND
    // when the file cannot be opened; PE_OUT_OF_MEMORY without memory;
    // otherwise the reader's result, after which a cluster that failed to
    // load is destroyed and out is null. Built with the serialization module.
    static PResult LoadAssetFile(PCluster** out, const char* path);

    // The two passes that finish a set of loaded clusters, run over every
    // cluster of the set once all its files are loaded, so that files may
    // refer to each other in any order: first every cluster's asset imports
    // are resolved, then every cluster's post-load class hooks run. Each
    // runs once per loaded cluster and never for one built in code (m_flags
    // says which have run); the first error is returned and the pass may
    // run again.
    PResult resolveAssetReferences();
    // Replaces the cluster's dynamic classes that it imports from another
    // file by the registered ones, then runs FixInstancesAfterLoading for
    // every list whose class the loader did not already fix (asset
    // references and imports, dynamic classes and their members).
    PResult fixInstancesAfterLoading();

    // Makes the list's cluster the owner of each asset reference in it (a
    // list that moved to another cluster).
    static void reassignAssetReferences(PInstanceList* list);

    // Runs the destructor, then frees the cluster when flags hold
    // kClusterDestroyFree (a cluster made with new).
    void destroy(uint32_t flags);

    // The list whose slots hold the address, or null.
    PInstanceList* findInstanceList(const void* address) const;
    // Whether the address lies in the used part of one of the object buffers.
    bool isInObjectBuffer(const void* address) const;
    PClusterObjectBuffer* getObjectBuffers() const { return m_objectBuffers; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // In creation order.
    PSimpleDoubleList<PInstanceList> m_instanceLists;
    // Newest first.
    PClusterObjectBuffer* m_objectBuffers = nullptr;
    // The records of the instance lists.
    PFreeList m_instanceListPool;
    // The world whose per-class counts include this cluster's lists, or null.
    PWorld* m_world = nullptr;
    uint32_t m_flags = PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED | PCLUSTER_FLAG_INSTANCES_FIXED;
    uint32_t m_vertexBuffer = 0;
    uint32_t m_indexBuffer = 0;
    // The asset file LoadAssetFile read the cluster from, for messages about
    // its objects; no text for a cluster built in code.
    PString m_fileName;

private:
    // Unlinks the list, releases its storage and returns its record.
    void deleteInstanceList(PInstanceList* list);
    void freeObjectBuffers();
    // Keep the world's per-class counts in step with the lists.
    void addToWorldCounts(PInstanceList* list);
    void removeFromWorldCounts(PInstanceList* list);
    // Takes over other's dynamic classes, which other's lists may use.
    void adoptDynamicClasses(PCluster* other);
};

}  // namespace Plinth
