// libFuzzer entry: bytes as a compile process's result (first byte even) or a
// compile request (odd), through the checked readers of the Cg runtime's
// compile protocol. What is read must be within its ranges and must read
// back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/cgkit/CgkitCompileProtocol.h"

namespace
{

[[noreturn]] void Fail()
{
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0)
    {
        Cgkit::CompileResult result;
        if (!Cgkit::DecodeResult(body, Cgkit::Stage::Fragment, result))
        {
            return 0;
        }
        for (const Cgkit::ParameterInfo& parameter : result.program.parameters)
        {
            if (parameter.rows < 1 || parameter.rows > 4 || parameter.columns < 1 ||
                parameter.columns > 4 || parameter.attribute >= 16 || parameter.unit >= 16)
            {
                Fail();
            }
        }
        if (Cgkit::EncodeResult(result) != body)
        {
            Fail();
        }
        return 0;
    }
    Cgkit::CompileRequest request;
    if (Cgkit::DecodeRequest(body, request) && Cgkit::EncodeRequest(request) != body)
    {
        Fail();
    }
    return 0;
}
