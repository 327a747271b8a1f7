// Cg functions whose code doubles with each one, the last calling every one
// before it twice over, and whose compile cost grows with each: by 1.7 to six
// times in the builds here, by no set factor.
#pragma once

#include <string>

namespace CgkitTest
{

// Functions f0 ... f(count - 1), f0 scaling its argument by the number
// `scale` writes, each after it calling the one before twice.
inline std::string DoublingFunctionList(int count, const std::string& scale = "0.5")
{
    std::string functions = "float f0(float x) { return x * " + scale + "; }\n";
    for (int i = 1; i < count; ++i)
        functions += "float f" + std::to_string(i) + "(float x) { return f" +
                     std::to_string(i - 1) + "(x) + f" + std::to_string(i - 1) + "(x + 1.0); }\n";
    return functions;
}

}  // namespace CgkitTest
