#include "content/builder/content_effect_sources.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace content
{

std::string ReadEffectSource(const std::string& fileName)
{
    const std::string path = std::string(OREVAULT_CONTENT_EFFECTS_DIR) + "/" + fileName;
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace content
