// PApplication: the program skeleton under a game. One object of a subclass
// lives for the whole run; the framework reaches it through GetApplication()
// and calls it in a fixed order: the pre-engine hook from WinMain, onInit once
// the window and its GL context exist, the frame function whenever the
// message pump is idle, and onExit from the window's close. Main thread only.
// Stands on the engine core and the GL render interface.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthWorld.h"
#include "PlinthResult.h"
#include "PlinthString.h"
#include "framework/PlinthInputMapper.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"

namespace Plinth::PRendering
{
struct PWindowDescriptionGL;
}

namespace Plinth::PSerialization
{
class PStreamWriterFile;
}

namespace Plinth::PFramework
{

class PApplicationScriptProxy;
class PApplicationViewport;

// The fixed step of a run that writes an input log without one of its own:
// the single-precision number nearest 0.01666, kept as logs have it.
constexpr float kInputLogTimeStep = 0.01666f;

// Size and pixel format of the window: filled by the application's
// constructor, then its pre-engine hook, then the command line; read when the
// window and its GL context are created.
// The largest client width or height the window layer makes a window with:
// a larger size fails the window's creation.
constexpr uint32_t kLargestWindowSide = 16384;

struct PWindowSettings
{
    uint32_t m_width = 1920;  // client size in pixels; resizes overwrite it
    uint32_t m_height = 1080;
    int32_t m_colorBits = 24;
    int32_t m_alphaBits = 8;
    int32_t m_depthBits = 24;
    int32_t m_stencilBits = 8;
    int32_t m_multisampleCount = 4;  // 0: no multisampling
    bool m_verticalSync = true;      // swap interval 1, else 0
    int32_t m_resolutionID = 3;      // 0 480 lines, 1 576, 2 720, 3 1080
    bool m_reserved = false;
    // When set, the framework draws into this window instead of making one.
    PPlatform::PWindowHandleGL m_existingWindow = nullptr;
    bool m_fullScreen = false;  // change the display mode, borderless window
};

class PApplication : public PBase
{
public:
    using PFrameFunction = PResult (PApplication::*)();

    // Makes this object the one the framework drives.
    PApplication();

    // Slots in the order the framework relies on. Each returns a PResult code
    // (0 success); the base versions do nothing and return 0.
    virtual ~PApplication();
    // Before the engine is initialised: declares the framework's reflected
    // classes (the application's, the viewport's and the input classes).
    virtual PResult prePlinthInit();
    virtual PResult initApplication(char** /*arguments*/, int32_t /*count*/) { return PE_NO_ERROR; }
    virtual PResult initScene() { return PE_NO_ERROR; }
    virtual PResult animate() { return PE_NO_ERROR; }
    virtual PResult exitScene() { return PE_NO_ERROR; }
    virtual PResult exitApplication() { return PE_NO_ERROR; }
    // The per-frame input hook.
    virtual PResult processInput() { return PE_NO_ERROR; }
    virtual PResult render() { return PE_NO_ERROR; }
    // Called on the first frame and after the window changed size: the back
    // buffer and the renderer viewport take the window's size, and each
    // application viewport's rectangle is scaled by the change.
    virtual PResult resize();
    // Notifications a subclass may override; nothing in the framework raises
    // them.
    virtual void onBackgroundMusicStarted() {}
    virtual void onBackgroundMusicStopped() {}
    virtual void onFocusGained() {}
    virtual void onFocusLost() {}

    // Start-up once the window's GL context exists: the time base, the frame
    // function, the render interface over the window context, the world, then
    // initApplication and initScene. 0, or the failing step's code.
    PResult onInit(char** arguments, int32_t count);
    // Shut-down from the window's close: exitScene, exitApplication, the
    // world and the render interface. A failing step ends it with its code.
    PResult onExit();

    // The frame: the clock, the exit check (PE_UNKNOWN_ERROR when both exit
    // flags are set), the first frame's resize, the input hook, the
    // frame-rate line every 2 s, animate, a pending resize and render.
    // Nonzero ends the run.
    PResult stepFrame();
    // The frame function of a scripted run: the exit check, the first frame's
    // resize, the frame count, then the script's next command (which steps
    // frames itself). A command that stops the script is reported with its
    // line and fails the run. Once the script has run out of commands or
    // stopped, the end is asked for as Quit() asks for it; where the game
    // holds it (a save in flight), each pass steps one frame, counted once,
    // with no command and no replayed record, until the game allows it. The
    // pass that finds the end gives the end's result (PE_INSUFFICIENT_DATA,
    // or the stopping command's) when the game allows it at once, else 0. A
    // frame that fails meanwhile ends the run with its code and fails it.
    PResult stepScriptedFrame();
    // Whether the script failed the run: it stopped at a command that failed,
    // was unknown or badly formed (a command after a Quit() that the game
    // still holds runs, and may stop it so), or a frame failed while the run
    // waited for the game to allow the end. WinMain's exit code is then 1. A
    // script run to its end or to a Quit() whose end came before any command
    // failed fails nothing.
    bool hasScriptFailed() const { return m_scriptFailed; }
    // Advances the clock by the fixed step, or measures it.
    void updateTime();

    // What the message pump calls once per idle pass; null before onInit.
    PFrameFunction getFrameFunction() const { return m_frameFunction; }
    PResult callFrameFunction() { return (this->*m_frameFunction)(); }

    void setExitRequested(bool requested) { m_exitRequested = requested; }
    void setExitAllowed(bool allowed) { m_exitAllowed = allowed; }
    bool isExitRequested() const { return m_exitRequested; }
    bool isExitAllowed() const { return m_exitAllowed; }
    bool canExit() const { return m_exitRequested && m_exitAllowed; }

    void setResizePending() { m_resizePending = true; }
    bool isResizePending() const { return m_resizePending; }

    PResult setTitle(const char* title) { return m_title.set(title); }
    const char* getTitle() const { return m_title.c_str(); }

    // Writes the keys that changed since the mapper's last update into the
    // input log as this frame's lines. PE_NOT_FOUND when no log is open.
    PResult writeInputLog();
    // Writes the current viewport of the back buffer, once the render thread
    // has caught up, as a 24-bit BMP file (the name is cut at its first
    // comma after the first character). PE_OUT_OF_MEMORY for memory,
    // PE_UNKNOWN_ERROR for a failed write, the file's own code when it cannot be created.
    PResult screenshot(const char* name);
    // The same into a new file only, for a name from outside input (an input
    // log's): nothing at that name is replaced and no link on its path is
    // followed, checked as the file is created (WriteNewFile). A file that
    // cannot be created or written so gives PE_UNKNOWN_ERROR, unreported, and
    // the system's error in fileError (else 0), for the caller to say what it
    // skipped; one created but not written whole is removed again.
    PResult screenshotToNewFile(const char* name, int& fileError);

    // Appends a viewport, which the application then owns and renders every
    // frame before render. PE_OUT_OF_MEMORY when the list cannot grow (nothing taken).
    PResult addViewport(PApplicationViewport* viewport);
    const PArray<PApplicationViewport*>& getViewports() const { return m_viewports; }

    // The script of the run, null when not scripted; the application owns it.
    // A new script has not ended; an end its predecessor asked for stays.
    PApplicationScriptProxy* getScriptProxy() const { return m_scriptProxy; }
    void setScriptProxy(PApplicationScriptProxy* proxy);
    // Opens the input log to write; sets the fixed step for logging when none
    // was given. PE_UNKNOWN_ERROR when the file cannot be created (reported).
    PResult openInputLog(const char* path);
    bool isWritingInputLog() const { return m_inputLog != nullptr; }
    // Closes the input log, printing its size; nothing when none is open.
    void closeInputLog();

    PInputMapper* getInputMapper() { return m_inputMapperPointer; }
    float getFixedTimeStep() const { return m_fixedTimeStep; }
    // The fixed step becomes seconds; at 0 or less the measured clock goes
    // on from the elapsed time without a jump.
    void setTimestep(float seconds);

    PWindowSettings& getWindowSettings() { return m_windowSettings; }
    // The window and GL context that the GL context creation filled.
    void setWindowContext(const PRendering::PWindowDescriptionGL* context)
    {
        m_windowContext = context;
    }
    const PRendering::PWindowDescriptionGL* getWindowContext() const { return m_windowContext; }

    double getElapsedTime() const { return m_elapsedTime; }
    double getTimeStep() const { return m_timeStep; }
    uint32_t getFrameCount() const { return m_frameCount; }
    float getFrameRate() const { return m_frameRate; }
    PWorld& getWorld() { return m_world; }
    // The main-thread renderer; it records once onInit has given it its rings.
    PRendering::PRenderer& getRenderer() { return m_renderer; }
    bool isRendererStarted() const { return m_ringBufferMemory != nullptr; }

    // Reflection: an abstract class without data members. Scripts reach the
    // application through GetApplicationForScript and ask it for the frame's
    // time step ("getElapsedTime"), the frame count and input actions.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // The application object; null when there is none.
    static PApplication* GetApplicationForScript();
    // The input mapper's value of the named action; 0 when there is none.
    float getInput(const char* name) const { return m_inputMapperPointer->getInput(name); }
    int32_t getFrameCountForScript() const { return int32_t(m_frameCount); }

protected:
    // The script's frame steps keep the frame count, the pending resize and
    // the clock in step with the frames they run.
    friend class PApplicationScriptProxy;

    // Start-up's script and input-log step: the script of the command line,
    // else a replay script built from the input log to replay; the input log
    // to write. 0, or the failing code (reported), which ends the run: a
    // script or a log to replay that cannot be read, any of the three that is
    // not a regular file, a log to write that is a file the run reads.
    PResult initScriptAndInputLog();
    // Start-up's renderer steps: the ring memory, the renderer, the
    // preprocess ring and, with more than one processor, the job renderers.
    PResult startRenderer();
    // Gives back what startRenderer took; nothing when it took nothing.
    void stopRenderer();
    // Which file a screenshot may be written into.
    enum class PScreenshotFile
    {
        AnyFile,      // created, or written over; links followed
        NewFileOnly,  // created only (WriteNewFile)
    };
    // screenshot and screenshotToNewFile; fileError as the latter gives it.
    PResult writeScreenshot(const char* name, PScreenshotFile target, int& fileError);

    bool m_resizePending = false;
    double m_elapsedTime = 0.0;
    double m_timeStep = 0.0;
    double m_startTime = 0.0;
    PApplicationScriptProxy* m_scriptProxy = nullptr;
    float m_frameRate = 0.0f;
    uint32_t m_frameCount = 0;
    bool m_frameRateMeasured = false;
    bool m_exitRequested = false;
    bool m_exitAllowed = false;
    // The script ran out of commands or stopped: the run waits for the end.
    bool m_scriptEnded = false;
    bool m_scriptFailed = false;
    float m_fixedTimeStep = 0.0f;  // seconds per frame; 0: measured
    const PRendering::PWindowDescriptionGL* m_windowContext = nullptr;
    PFrameFunction m_frameFunction = nullptr;
    PWindowSettings m_windowSettings;
    PSerialization::PStreamWriterFile* m_inputLog = nullptr;
    PArray<PRendering::PRendererForJobs, 16> m_jobRenderers;
    PRendering::PRenderer m_renderer;
    uint32_t m_renderInterfaceSizes[2] = {1048576, 262144};
    PArray<PApplicationViewport*> m_viewports;
    // The renderer's rings and the preprocess ring's block; null until onInit
    // gives them.
    void* m_ringBufferMemory = nullptr;
    void* m_preprocessBufferMemory = nullptr;
    PWorld m_world;
    PInputMapper* m_inputMapperPointer = &m_inputMapper;
    PInputMapper m_inputMapper;
    PString m_title;
    float m_displayScale = 1.0f;
};

// The application object, null before one is constructed.
PApplication* GetApplication();

// The input layer's per-frame device update, which the window's idle step
// runs first; a nonzero result closes the window. Null (the default): nothing
// to update. onInit installs it, onExit takes it away.
using PInputDeviceUpdate = PResult (*)();
void SetInputDeviceUpdate(PInputDeviceUpdate update);
PInputDeviceUpdate GetInputDeviceUpdate();

// The input mapper's poll, which the idle step runs before the frame; null
// (the default): nothing to poll.
using PInputMapperPoll = void (*)(PApplication& application);
void SetInputMapperPoll(PInputMapperPoll poll);
PInputMapperPoll GetInputMapperPoll();

// For callers that load a set of clusters themselves: resolves the asset
// references of every cluster in order, then fixes the instances of every
// cluster in order, so that references between the clusters of the set are
// all in place before any instance is fixed. 0, or the first failing code.
PResult FixupLoadedClusters(PCluster** clusters, uint32_t count);

}  // namespace Plinth::PFramework
