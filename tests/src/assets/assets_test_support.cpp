/*
 * Starts the engine for tests the way the application does and prepares the content they load.
 * EngineOnGL opens an offscreen GL context, starts the engine, then hands the window and context
 * to the GL render interface under a context lock. The first step that fails stores its message
 * and stops, and the destructor terminates the render interface only when it started, before
 * terminating the engine. ContentFolder fills a temporary folder with the sample clusters in the
 * requested layout, makes it the working folder while it lives, and restores the previous one on
 * destruction.
 */
#include "assets/assets_test_support.h"

#include "Engine/PlinthEngine.h"
#include "PlinthError.h"
#include "content/builder/content_effects.h"
#include "content/builder/content_sprite_sets.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace OrevaultTest
{

using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;

EngineOnGL::EngineOnGL(int width, int height) : m_gl(width, height)
{
    if (!m_gl.isValid())
    {
        m_error = m_gl.error();
        return;
    }
    if (Plinth::InitializeEngine() != Plinth::PE_NO_ERROR)
    {
        m_error = Plinth::PError::GetLastError();
        return;
    }
    PRenderContextLock lock;
    const Plinth::PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
    if (PRenderInterfaceGL::getInstance().initialize(&window) != Plinth::PE_NO_ERROR)
    {
        m_error = Plinth::PError::GetLastError();
        return;
    }
    m_renderInterface = true;
}

EngineOnGL::~EngineOnGL()
{
    if (m_renderInterface)
    {
        PRenderContextLock lock;
        PRenderInterfaceGL::getInstance().terminate();
        // The GL state cache is reset to a default record, so a later engine in the same process
        // does not start from this context's cached state.
        Plinth::PRendering::PGLStateCache = Plinth::PRendering::PGLStateCacheRecord{};
    }
    Plinth::TerminateEngine();
}

ContentFolder::ContentFolder(PlinthAssetFile::ByteOrder order, uint32_t pointerWidth)
    : m_previous(std::filesystem::current_path()), m_order(order), m_pointerWidth(pointerWidth)
{
    // Only the host's own layout matches the built sample. Any other byte order or pointer width
    // is produced by writing every sprite and effect cluster afresh.
    if (order == PlinthAssetFile::ByteOrder::LITTLE && pointerWidth == sizeof(void*))
    {
        // The builder's own output, as the game finds it beside itself.
        std::filesystem::copy(std::filesystem::path(OREVAULT_SAMPLE_CONTENT_DIR) / "assets",
                              m_folder.path() / "assets", std::filesystem::copy_options::recursive);
    }
    else
    {
        for (const content::SpriteClusterEntry& entry : content::SpriteClusters())
        {
            content::WriteSpriteCluster(entry.build(), m_folder.path(), entry.path, order,
                                        pointerWidth);
        }
        for (const content::EffectClusterEntry& entry : content::EffectClusters())
        {
            content::WriteEffectCluster(entry.build(), m_folder.path(), entry.path, order,
                                        pointerWidth);
        }
    }
    // Switched only after every file is written. m_previous was taken in the initializer list, so
    // the destructor can restore it.
    std::filesystem::current_path(m_folder.path());
}

ContentFolder::~ContentFolder()
{
    std::filesystem::current_path(m_previous);
}

void ContentFolder::replace(const std::string& path, const content::SpriteSheet& sheet) const
{
    content::WriteSpriteCluster(sheet, m_folder.path(), path, m_order, m_pointerWidth);
}

void ContentFolder::remove(const std::string& path) const
{
    std::filesystem::remove(m_folder.path() / path);
}

}  // namespace OrevaultTest
