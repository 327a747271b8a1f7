#include "content/assetfile/WholeFile.h"

#include "OS/PlinthAtomicFileWriter.h"
#include "OS/PlinthFileSystem.h"

namespace PlinthAssetFile
{

bool WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path, int* systemError)
{
    // Written beside the file and moved over it once complete; a writer
    // dropped before the move removes what it wrote. Content is read by
    // every user of an installed game, so it gets a new file's usual mode.
    Plinth::PAtomicFileWriter file;
    int error = file.open(path.c_str(), Plinth::PAtomicFileWriter::PFileMode::Usual);
    if (error == 0)
    {
        error = file.write(bytes.data(), bytes.size());
    }
    if (error == 0)
    {
        error = file.commit();
    }
    if (systemError != nullptr)
    {
        *systemError = error;
    }
    return error == 0;
}

std::string DescribeWriteFailure(const std::string& path, int systemError)
{
    // "<path> is a folder" reads as a sentence; the system's texts follow a
    // colon.
    const Plinth::PFileErrorKind kind = Plinth::GetFileErrorKind(systemError);
    const bool isKind =
        kind == Plinth::PFileErrorKind::IsFolder || kind == Plinth::PFileErrorKind::NotRegular;
    return path + (isKind ? " " : ": ") + Plinth::DescribeFileError(systemError);
}

}  // namespace PlinthAssetFile
