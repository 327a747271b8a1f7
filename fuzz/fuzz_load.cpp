// libFuzzer entry: loads outside bytes as a whole asset file into a cluster
// against the loader tests' classes, runs the set's post-load passes on what
// loads and destroys it. Any result is fine; reading or writing outside what
// the loader was given or allocated, or keeping memory, is not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthPrint.h"

using namespace Plinth;

namespace
{

// Reports are expected by the thousand; printing them would only slow the run.
class SilentSink : public PTTYCallback
{
public:
    void output(int, const char*) override {}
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
    // The cluster goes when loaded does, as LoadAssetFile's caller lets it go.
    const LoaderTest::Loaded loaded =
        LoaderTest::LoadBytes(std::vector<uint8_t>(data, data + size));
    if (loaded.cluster != nullptr && loaded.cluster->resolveAssetReferences() == PE_NO_ERROR)
    {
        loaded.cluster->fixInstancesAfterLoading();
    }
    return 0;
}
