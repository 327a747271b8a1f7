/*
 * Sets up the loader states and the GL render HAL that all movies share. The URL builder uses the
 * kit's default, and the render-thread sync runs kit commands at once on the calling thread. The
 * constructor gives the loader a file opener and zlib support. init then attaches the log, a file
 * opener, the URL builder, any AS2 or audio state already published, and an image registry with
 * JPEG, TGA, PNG and DDS readers, and finally creates the HAL tied to the sync object. The
 * destructor detaches those states and shuts the HAL down under the render context lock.
 */
#include "scaleform/PlinthScaleformMovieSharedComponents.h"

#include "PlinthError.h"
#include "rendering/PlinthRenderContextLock.h"
#include "scaleform/PlinthScaleformMovie.h"

namespace Plinth::PScaleform
{

namespace
{

constexpr const char* kUnit = "Scaleform\\PlinthScaleformMovieSharedComponents";
constexpr const char* kInitFunction =
    "Plinth::PScaleform::PScaleformMovieSharedComponentsBase::init";

}  // namespace

void PUrlBuilderPlatform::BuildURL(std::string* path, const LocationInfo& location)
{
    DefaultBuildURL(path, location);
}

// Commands are executed right away on the calling thread instead of being queued for another
// thread; null is ignored.
void PRenderThreadSync::PushThreadCommand(Scaleform::Render::ThreadCommand* command)
{
    if (command != nullptr)
    {
        command->Execute();
    }
}

// Reset to a default-constructed value, so no render interfaces are supplied.
void PRenderThreadSync::GetRenderInterfaces(Interfaces* interfaces)
{
    if (interfaces != nullptr)
    {
        *interfaces = Interfaces{};
    }
}

PScaleformMovieSharedComponentsBase::PScaleformMovieSharedComponentsBase()
    // The temporaries hold the fresh states until the loader has taken its own
    // references.
    : m_loader(Scaleform::Ptr<Scaleform::GFx::FileOpener>::Adopt(new Scaleform::GFx::FileOpener())
                   .GetPtr(),
               Scaleform::Ptr<Scaleform::GFx::ZlibSupport>::Adopt(new Scaleform::GFx::ZlibSupport())
                   .GetPtr())
{
}

// The order matters. Script support is detached, and the 2D renderer is dropped before the HAL it
// was built on. The HAL is shut down before its reference is cleared. Each remaining state is
// removed from the loader before this object drops its own reference.
PScaleformMovieSharedComponentsBase::~PScaleformMovieSharedComponentsBase()
{
    using Scaleform::GFx::State;
    PRendering::PRenderContextLock lock;
    m_loader.SetState(State::State_AS2Support, nullptr);
    m_loader.SetState(State::State_AS3Support, nullptr);
    m_renderer2D.Clear();
    if (m_hal)
    {
        m_hal->ShutdownHAL();
    }
    m_hal.Clear();
    m_loader.SetState(State::State_ImageFileHandlerRegistry, nullptr);
    m_imageRegistry.Clear();
    m_loader.SetState(State::State_FileOpener, nullptr);
    m_fileOpener.Clear();
    m_loader.SetLog(nullptr);
    m_log.Clear();
}

PResult PScaleformMovieSharedComponentsBase::init()
{
    using Scaleform::GFx::State;

    // Adopt takes over the reference the new object starts with, so m_log alone owns it.
    m_log = Scaleform::Ptr<PGFxPlayerLog>::Adopt(new PGFxPlayerLog());
    if (!m_log)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate PGFxPlayerLog");
        return PE_OUT_OF_MEMORY;
    }
    m_loader.SetLog(m_log.GetPtr());

    // Replaces, in the loader, the file opener the constructor installed.
    m_fileOpener =
        Scaleform::Ptr<Scaleform::GFx::FileOpener>::Adopt(new Scaleform::GFx::FileOpener());
    if (!m_fileOpener)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate GFx::FileOpener");
        return PE_OUT_OF_MEMORY;
    }

    m_loader.SetState(State::State_FileOpener, m_fileOpener.GetPtr());
    m_loader.SetState(State::State_URLBuilder, &m_urlBuilder);
    // AS2 and audio states are attached only if they were published before this init runs.
    if (Scaleform::GFx::AS2Support* as2Support = PScaleformMovieBase::GetAS2Support())
    {
        m_loader.SetState(State::State_AS2Support, as2Support);
    }
    if (Scaleform::GFx::State* audio = PScaleformMovieBase::GetAudio())
    {
        m_loader.SetState(State::State_Audio, audio);
    }

    m_imageRegistry = Scaleform::Ptr<PScaleformImageRegistryContainer>::Adopt(
        new PScaleformImageRegistryContainer());
    if (!m_imageRegistry)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate Image registry");
        return PE_OUT_OF_MEMORY;
    }
    // The four readers are registered in this order on the container's registry, which is then
    // attached to the loader.
    Scaleform::Render::ImageFileHandlerRegistry* registry = m_imageRegistry->getRegistry();
    registry->AddHandler(&Scaleform::Render::JPEG::FileReader());
    registry->AddHandler(&Scaleform::Render::TGA::FileReader());
    registry->AddHandler(&Scaleform::Render::PNG::FileReader());
    registry->AddHandler(&Scaleform::Render::DDS::FileReader());
    m_loader.SetState(State::State_ImageFileHandlerRegistry, m_imageRegistry.GetPtr());

    m_hal = Scaleform::Ptr<Scaleform::Render::GL::HAL>::Adopt(
        new Scaleform::Render::GL::HAL(&m_renderThreadSync));
    if (!m_hal)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate render HAL");
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PScaleform
