// Loading an asset file into a new cluster.
#include <new>

#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth
{

// Opens the file at path as a stream, builds an empty cluster in memory from Allocate and lets
// loadCluster fill it, closing the stream on every path once it is open. On failure the cluster is
// destroyed and freed and *out stays null; on success the path becomes the cluster's file name.
PResult PCluster::LoadAssetFile(PCluster** out, const char* path)
{
    constexpr const char* kUnit = "ObjectModel\\PlinthCluster";
    constexpr const char* kFunction = "Plinth::PCluster::LoadAssetFile";
    if (out == nullptr || path == nullptr)
    {
        return PE_NULL_POINTER;
    }
    *out = nullptr;
    PSerialization::PStreamReaderFile stream(path);
    if (!stream.isOpen())
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable to get open reader stream to file '%s'",
                            path);
        return PE_FILE_NOT_FOUND;
    }
    void* block = Allocate(sizeof(PCluster));
    if (block == nullptr)
    {
        stream.close();
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable allocate new cluster");
        return PE_OUT_OF_MEMORY;
    }
    // Built in place in the allocated block, so a failed load releases it through destroy with
    // kClusterDestroyFree.
    PCluster* cluster = new (block) PCluster();
    const PResult result = PSerialization::PBinary::loadCluster(stream, cluster);
    stream.close();
    if (result != PE_NO_ERROR)
    {
        cluster->destroy(kClusterDestroyFree);
        return result;
    }
    // The name only serves messages: without memory for it there is none.
    cluster->m_fileName.set(path);
    *out = cluster;
    return PE_NO_ERROR;
}

}  // namespace Plinth
