// What the asset and world-drawing tests share: the engine started as the
// application starts it, with the render interface on an offscreen test
// window, and a working folder holding the sample content, in which a test
// can replace single files.
#pragma once

#include <filesystem>
#include <string>

#include "content/assetfile/AssetFileWriter.h"
#include "content/builder/content_sprite_sheet.h"
#include "support/GLTestContext.h"
#include "support/TempFolder.h"

namespace OrevaultTest
{

class EngineOnGL
{
public:
    explicit EngineOnGL(int width = 64, int height = 64);
    ~EngineOnGL();

    // Empty when the engine and its render interface started.
    const std::string& error() const { return m_error; }
    PlinthTest::GLTestContext& gl() { return m_gl; }

private:
    PlinthTest::GLTestContext m_gl;
    std::string m_error;
    bool m_renderInterface = false;
};

// The sample content's sprite and effect clusters in a temporary folder that is the
// working folder while the object lives.
class ContentFolder
{
public:
    explicit ContentFolder(PlinthAssetFile::ByteOrder order = PlinthAssetFile::ByteOrder::LITTLE,
                           uint32_t pointerWidth = sizeof(void*));
    ~ContentFolder();

    const std::filesystem::path& root() const { return m_folder.path(); }
    // Writes sheet at path (relative to the root), in place of the sample's.
    void replace(const std::string& path, const content::SpriteSheet& sheet) const;
    void remove(const std::string& path) const;

private:
    PlinthTest::TempFolder m_folder;
    std::filesystem::path m_previous;
    PlinthAssetFile::ByteOrder m_order;
    uint32_t m_pointerWidth;
};

}  // namespace OrevaultTest
