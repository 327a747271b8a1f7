// libFuzzer entry: the application script's command parser and the input-log
// reader over outside bytes. The first byte picks which; the rest is the text.
// Both run without an application, as a log is read before anything plays it.
// Any outcome is fine; a crash, a read or write out of bounds or a leak is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "PlinthPrint.h"
#include "framework/PlinthFrameworkApplication.h"
#include "framework/PlinthFrameworkApplicationScript.h"

namespace
{

using Plinth::PFramework::PApplicationScriptProxy;

class SilentSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentSink s_sink;
    Plinth::GetTTYCallback() = &s_sink;
    if (size == 0)
    {
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    PApplicationScriptProxy proxy(nullptr, PApplicationScriptProxy::PFromText::Text, text, length);
    if ((data[0] & 1) == 0)
    {
        char* name = nullptr;
        char* arguments = nullptr;
        // Each command takes at least one byte, so this bounds the walk.
        for (size_t count = 0; count <= length && proxy.parseCommand(name, arguments); ++count)
        {
        }
    }
    else
    {
        proxy.parseInputLog(nullptr, text, length);
    }
    PApplicationScriptProxy::ClearInputRecords();
    return 0;
}
