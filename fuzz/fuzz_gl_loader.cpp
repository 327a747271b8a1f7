// libFuzzer entry: loads outside bytes as a whole asset file with the GL
// platform loader installed, as engine start-up installs it, so that index
// and vertex blocks, mesh segments, textures and sampler states take their
// data from the file, then destroys what loaded. Any result is fine; reading
// or writing outside what the loader was given, mapped or allocated is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "FuzzEngineOnGL.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthMemory.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "SerializationTestSupport.h"

using namespace Plinth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!PlinthFuzz::StartEngineOnGL())
    {
        std::abort();
    }
    SerializationTest::BytesReader reader(std::vector<uint8_t>(data, data + size), int32_t(size),
                                          "fuzz");
    PCluster* cluster = new (Allocate(sizeof(PCluster))) PCluster();
    if (PSerialization::PBinary::loadCluster(reader, cluster) == PE_NO_ERROR &&
        cluster->resolveAssetReferences() == PE_NO_ERROR)
    {
        cluster->fixInstancesAfterLoading();
    }
    cluster->destroy(kClusterDestroyFree);
    return 0;
}
