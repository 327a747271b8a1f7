// The application's screenshot: the window's last frame as an uncompressed
// 24-bit BMP file.
#include <cstring>
#include <string>
#include <utility>

#include "OS/PlinthFileSystem.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "PlinthPrint.h"
#include "Serialization/PlinthStreamWriter.h"
#include "framework/PlinthFrameworkApplication.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\PlinthFrameworkApplication";

}  // namespace

// Writes to any file, and the file error number is dropped.
PResult PApplication::screenshot(const char* name)
{
    int fileError = 0;
    return writeScreenshot(name, PScreenshotFile::AnyFile, fileError);
}

// Succeeds only by creating a new file. On failure, fileError holds WriteNewFile's nonzero error
// number.
PResult PApplication::screenshotToNewFile(const char* name, int& fileError)
{
    return writeScreenshot(name, PScreenshotFile::NewFileOnly, fileError);
}

PResult PApplication::writeScreenshot(const char* name, PScreenshotFile target, int& fileError)
{
    constexpr const char* kScreenshot = "Plinth::PFramework::PApplication::screenshot";
    fileError = 0;
    std::string fileName = name != nullptr ? name : "";
    // The name is cut at the first comma after its first character, so "shot.bmp,x" gives
    // "shot.bmp", while a leading comma stays in the name.
    const size_t comma = fileName.empty() ? std::string::npos : fileName.find(',', 1);
    if (comma != std::string::npos)
    {
        fileName.resize(comma);
    }
    Print(PRINT_INFORMATION, "PApplication::screenshot: %s \n", fileName.c_str());

    // The back buffer holds the last frame once the render thread has played
    // everything recorded.
    PResult result = isRendererStarted() ? m_renderer.submit() : PE_NO_ERROR;
    if (result == PE_NO_ERROR)
    {
        // The sync runs only when the submit succeeded or the renderer was not started.
        result = PRendering::PRenderThread::getInstance().sync();
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    {
        PRendering::PRenderContextLock lock;
        // The lock is held only for the size query, and again later for the copy.
        result = PRendering::PRenderInterfaceGL::getInstance().getBackBufferSize(&width, &height,
                                                                                 &rowBytes);
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The header's 32-bit fields land on 4-byte boundaries two bytes into the
    // block.
    constexpr uint32_t kHeaderBytes = 54;
    // Sized by rowBytes, the padded stride, which holds both the tight copy and the padded file
    // rows.
    const uint64_t pixelBytes = uint64_t(rowBytes) * height;
    // Keeps the file size and the two leading bytes within 32 bits, so the fileBytes cast below
    // cannot wrap.
    if (pixelBytes > UINT32_MAX - kHeaderBytes - 2)
    {
        PLINTH_REPORT_ERROR(kUnit, kScreenshot, "Back buffer of %u x %u too large for a screenshot",
                            width, height);
        return PE_OUT_OF_RANGE;
    }
    uint8_t* block = static_cast<uint8_t*>(AllocateAligned(2 + kHeaderBytes + pixelBytes, 4));
    if (block == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kScreenshot, "Unable to allocate %llu bytes for a screenshot",
                            static_cast<unsigned long long>(2 + kHeaderBytes + pixelBytes));
        return PE_OUT_OF_MEMORY;
    }
    uint8_t* const file = block + 2;
    uint8_t* const pixels = file + kHeaderBytes;
    {
        PRendering::PRenderContextLock lock;
        // The copy lands directly in the pixel area that follows the header.
        result = PRendering::PRenderInterfaceGL::getInstance().copyViewportImage(pixels);
    }
    if (result != PE_NO_ERROR)
    {
        Free(block);
        return result;
    }
    // The copy arrives as tight RGB rows; a file row is padded to 4 bytes
    // and stores blue, green, red. Last row first, so no row is overwritten
    // before it moved.
    const uint32_t tightRowBytes = width * 3;
    // Counting down with row-- > 0 runs no rows when height is 0. For width 3, tight rows are 9
    // bytes and rowBytes is 12, so row 1 moves from bytes 9 to 17 into 12 to 20, and 21 to 23
    // become zero.
    for (uint32_t row = height; row-- > 0;)
    {
        uint8_t* destination = pixels + uint64_t(row) * rowBytes;
        std::memmove(destination, pixels + uint64_t(row) * tightRowBytes, tightRowBytes);
        std::memset(destination + tightRowBytes, 0, rowBytes - tightRowBytes);
        for (uint32_t column = 0; column < width; ++column)
        {
            std::swap(destination[column * 3], destination[column * 3 + 2]);
        }
    }

    // Zeroing the header leaves every field not set below at 0, including compression, image size
    // and resolution.
    std::memset(file, 0, kHeaderBytes);
    const auto put16 = [file](uint32_t offset, uint16_t value)
    {
        file[offset] = uint8_t(value);
        file[offset + 1] = uint8_t(value >> 8);
    };
    const auto put32 = [file](uint32_t offset, uint32_t value)
    {
        for (uint32_t byte = 0; byte < 4; ++byte)
        {
            file[offset + byte] = uint8_t(value >> (8 * byte));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    // The pixel data starts after the 54 header bytes. Offset 14 holds the 40-byte info header
    // size, then width and height, 1 plane and 24 bits per pixel. A positive height stores rows
    // bottom-up.
    put32(10, kHeaderBytes);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    put16(26, 1);
    put16(28, 24);

    const uint32_t fileBytes = uint32_t(kHeaderBytes + pixelBytes);
    if (target == PScreenshotFile::NewFileOnly)
    {
        // The block is freed before every return from this branch.
        fileError = WriteNewFile(fileName.c_str(), file, fileBytes);
        Free(block);
        return fileError == 0 ? PE_NO_ERROR : PE_UNKNOWN_ERROR;
    }
    PSerialization::PStreamWriterFile writer(fileName.c_str());
    if (!writer.isOpen())
    {
        result = writer.getLastOpenResult();
        // An open failure that records no result is still reported as an error.
        if (result == PE_NO_ERROR)
        {
            result = PE_UNKNOWN_ERROR;
        }
    }
    else
    {
        if (!writer.write(file, fileBytes))
        {
            result = PE_UNKNOWN_ERROR;
        }
        writer.close();
    }
    // Reached after a failed open or write as well, so the block is always freed.
    Free(block);
    return result;
}

}  // namespace Plinth::PFramework
