// libFuzzer entry: loads outside bytes as a whole asset file into a cluster
// against the loader tests' classes, runs the set's post-load passes on what
// loads and destroys it. Any result is fine; reading or writing outside what
// the loader was given or allocated, or keeping memory, is not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterPostLoad.h"
#include "PlinthMemory.h"
#include "PlinthPrint.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/PlinthStreamReader.h"

using namespace Plinth;

namespace
{

// Reports are expected by the thousand; printing them would only slow the run.
class SilentSink : public PTTYCallback
{
public:
    void output(int, const char*) override {}
};

class InputReader : public PSerialization::PStreamReader
{
public:
    InputReader(const uint8_t* data, size_t size)
        : PStreamReader("fuzz"), m_data(data), m_left(size)
    {
        m_size = int32_t(size);
    }
    bool close() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*) override { return false; }
    bool rewind() override { return false; }
    uint32_t read(void* buffer, uint32_t count) override
    {
        const uint32_t got = count < m_left ? count : uint32_t(m_left);
        if (got != 0)
        {
            std::memcpy(buffer, m_data, got);
        }
        m_data += got;
        m_left -= got;
        return got;
    }
    uint32_t skipBytes(uint32_t count) override
    {
        const uint32_t skipped = count < m_left ? count : uint32_t(m_left);
        m_data += skipped;
        m_left -= skipped;
        return skipped;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentSink s_sink;
    static const bool s_prepared = []
    {
        GetTTYCallback() = &s_sink;
        LoaderTest::PrepareLoaderTests();
        return true;
    }();
    (void)s_prepared;
    InputReader stream(data, size);
    PCluster* cluster = new (Allocate(sizeof(PCluster))) PCluster();
    if (PSerialization::PBinary::loadCluster(stream, cluster) == PE_NO_ERROR &&
        ResolveClusterAssetReferences(*cluster) == PE_NO_ERROR)
    {
        FixClusterInstancesAfterLoading(*cluster);
    }
    cluster->destroy(kClusterDestroyFree);
    return 0;
}
