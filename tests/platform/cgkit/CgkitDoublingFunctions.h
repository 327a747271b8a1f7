// Cg functions whose compile cost doubles and more with each one: the
// driver's code for the last calls every one before it twice over.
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
