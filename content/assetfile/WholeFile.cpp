#include "content/assetfile/WholeFile.h"

#include "OS/PlinthAtomicFileWriter.h"

namespace PlinthAssetFile
{

bool WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path)
{
    // Written beside the file and moved over it once complete; a writer
    // dropped before the move removes what it wrote.
    Plinth::PAtomicFileWriter file;
    return file.open(path.c_str()) == 0 && file.write(bytes.data(), bytes.size()) == 0 &&
           file.commit() == 0;
}

}  // namespace PlinthAssetFile
