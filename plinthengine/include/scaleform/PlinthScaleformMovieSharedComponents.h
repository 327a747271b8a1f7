// The Flash kit objects that every movie shares: the loader with its states
// (file opener, URL builder, image readers, ActionScript 2 support, audio),
// the log, the kit's GL render HAL and its 2D renderer, and the queue the HAL
// would hand render-thread work to. One object exists while any movie or the
// game's Flash system uses it (PScaleformMovieBase::InitShared). Main thread,
// except the HAL and 2D renderer, which the render thread draws with during
// playback.
#pragma once

#include <Scaleform/GFx/Loader.h>
#include <Scaleform/Kernel.h>
#include <Scaleform/Render/GL/HAL.h>
#include <Scaleform/Render/ImageFileHandlerRegistry.h>
#include <Scaleform/Render/Renderer2D.h>
#include <Scaleform/Render/ThreadCommandQueue.h>

#include "PlinthMemory.h"
#include "PlinthResult.h"
#include "scaleform/PlinthGFxPlayerLog.h"

namespace Plinth::PScaleform
{

// The loader's URL builder; builds URLs the kit's default way.
class PUrlBuilderPlatform : public Scaleform::GFx::URLBuilder
{
public:
    void BuildURL(std::string* path, const LocationInfo& location) override;
};

// The render-thread queue of the HAL: the engine draws movies on its own render
// thread already, so a pushed command runs at once on the pushing thread.
class PRenderThreadSync : public Scaleform::Render::ThreadCommandQueue
{
public:
    void PushThreadCommand(Scaleform::Render::ThreadCommand* command) override;
    // Reports no render-thread interfaces.
    void GetRenderInterfaces(Interfaces* interfaces) override;
};

// A counted holder (kit heap) of the loader's image file reader registry; the
// loader takes it as its image-registry state.
class PScaleformImageRegistryContainer : public Scaleform::GFx::State
{
public:
    PScaleformImageRegistryContainer() : State(State_ImageFileHandlerRegistry) {}
    Scaleform::Render::ImageFileHandlerRegistry* getRegistry() { return &m_registry; }

private:
    Scaleform::Render::ImageFileHandlerRegistry m_registry;
};

class PScaleformMovieSharedComponentsBase : public PMemoryBase
{
public:
    // The loader gets fresh zlib support and a fresh file opener, whose own
    // references are dropped once the loader holds them.
    PScaleformMovieSharedComponentsBase();
    PScaleformMovieSharedComponentsBase(const PScaleformMovieSharedComponentsBase&) = delete;
    PScaleformMovieSharedComponentsBase& operator=(const PScaleformMovieSharedComponentsBase&) =
        delete;
    // Everything init made is released under the render-context lock.
    ~PScaleformMovieSharedComponentsBase();

    // The log, the file opener, the loader's states, the image readers and the
    // HAL, in that order. PE_OUT_OF_MEMORY for anything that cannot be made (reported); what
    // was made stays for the destructor.
    PResult init();

    PUrlBuilderPlatform m_urlBuilder;
    Scaleform::GFx::Loader m_loader;
    Scaleform::Ptr<PScaleformImageRegistryContainer> m_imageRegistry;
    Scaleform::Ptr<PGFxPlayerLog> m_log;
    Scaleform::Ptr<Scaleform::GFx::FileOpener> m_fileOpener;
    PRenderThreadSync m_renderThreadSync;
    Scaleform::Ptr<Scaleform::Render::GL::HAL> m_hal;
    Scaleform::Ptr<Scaleform::Render::Renderer2D> m_renderer2D;
};

class PScaleformMovieSharedComponentsGL : public PScaleformMovieSharedComponentsBase
{
public:
    // The base's init, then under the render-context lock the HAL's GL
    // initialisation and the 2D renderer. PE_OUT_OF_MEMORY when the HAL refuses or the
    // renderer cannot be made (reported).
    PResult init();
};

class PScaleformMovieSharedComponents : public PScaleformMovieSharedComponentsGL
{
};

}  // namespace Plinth::PScaleform
