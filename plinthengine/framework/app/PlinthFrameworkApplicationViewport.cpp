/*
 * Keeps a viewport rectangle for the renderer and, when its aspect ratio is anything other than
 * exactly 1, fits the largest centred rectangle of that ratio inside the area it is given. Before
 * fitting, it clears the whole target to a bar colour. setRectangle stores the rectangle with a
 * top-left origin and calls resize. render flips the y coordinate against the application's window
 * height before handing the rectangle to the renderer. DeclareMembers registers the class under
 * its name with the type registry.
 */
#include "framework/PlinthFrameworkApplicationViewport.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "framework/PlinthFrameworkApplication.h"
#include "rendering/PlinthRenderer.h"

namespace Plinth::PFramework
{

namespace
{

// The clear of the whole target before a fitted rectangle.
constexpr float kBarColor[4] = {0.75f, 0.85f, 0.95f, 1.0f};

}  // namespace

PApplicationViewport::PApplicationViewport(PRendering::PRenderer* renderer, float aspectRatio)
    : m_renderer(renderer), m_aspectRatio(aspectRatio)
{
}

PResult PApplicationViewport::render()
{
    PApplication* application = GetApplication();
    if (application == nullptr)
    {
        return PE_NOT_INITIALIZED;
    }
    if (m_renderer == nullptr)
    {
        return PE_NULL_POINTER;
    }
    const int32_t windowHeight = int32_t(application->getWindowSettings().m_height);
    // The y flip turns a top-down offset into a bottom-up one. Example: window height 720, m_y 60,
    // m_height 600 gives 720 - 60 - 600 = 60.
    return m_renderer->setViewport(int32_t(m_x), windowHeight - int32_t(m_y) - int32_t(m_height),
                                   int32_t(m_width), int32_t(m_height));
}

PResult PApplicationViewport::setRectangle(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // A ratio of exactly 1 takes the rectangle as given, with no clear and no fitting.
    if (m_aspectRatio == 1.0f)
    {
        m_x = x;
        m_y = y;
        m_width = width;
        m_height = height;
        return resize();
    }
    if (m_renderer == nullptr)
    {
        return PE_NULL_POINTER;
    }
    // The clear sits in an empty begin/end scene pair, so the area outside the fitted rectangle
    // shows the bar colour. The first failing call's result is returned and the stored rectangle
    // is left unchanged.
    PResult result =
        m_renderer->setClearColor(kBarColor[0], kBarColor[1], kBarColor[2], kBarColor[3]);
    if (result == PE_NO_ERROR)
    {
        result = m_renderer->beginScene(PRendering::CLEAR_COLOR_AND_DEPTH);
    }
    if (result == PE_NO_ERROR)
    {
        result = m_renderer->endScene();
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Example at ratio 16/9: a 1920 by 1200 area gives fittedHeight 1080 and top y + 60, so the
    // first branch keeps the full width. A 1280 by 720 area at ratio 4/3 gives fittedHeight 960,
    // which is not below 720, so the else branch uses fittedWidth 960 and left x + 160.
    const uint32_t fittedHeight = uint32_t(float(width) / m_aspectRatio);
    const uint32_t top = y + (height - fittedHeight) / 2;
    const uint32_t fittedWidth = uint32_t(float(height) * m_aspectRatio);
    const uint32_t left = x + (width - fittedWidth) / 2;
    if (top != 0 && fittedHeight < height)
    {
        m_x = x;
        m_y = top;
        m_width = width;
        m_height = fittedHeight;
    }
    else
    {
        m_x = left;
        m_y = y;
        m_width = fittedWidth;
        m_height = height;
    }
    return resize();
}

PClassDescriptor* PApplicationViewport::GetClassDescriptor()
{
    // Registered with no default constructor and with PBase as its base.
    return PRegisterClass<PApplicationViewport, PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PApplicationViewport");
}

void PApplicationViewport::DeclareMembers()
{
    // The descriptor is fetched through GetClassDescriptor, registered with the type registry and
    // then added to its namespace, in that order.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PFramework
