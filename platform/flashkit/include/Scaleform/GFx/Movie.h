// A playing movie: its variables by path, invocation, object creation,
// advance, input events, viewport and the captures that the renderer draws.
// The kit runs no ActionScript: a movie's script is a registered C++
// MovieProgram (GFx/MovieProgram.h) that works on the movie through this
// interface.
#pragma once

#include <Scaleform/GFx/Value.h>
#include <Scaleform/Kernel.h>
#include <Scaleform/Render/Draw.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Scaleform::GFx
{

class MovieDef;
class MovieProgram;

// Input events as the kit takes them.
struct Event
{
    enum EventType : std::uint8_t
    {
        None,
        MouseMove,
        MouseDown,
        MouseUp,
        MouseWheel,
        KeyDown,
        KeyUp,
        Char,
    };
    EventType Type = None;

protected:
    explicit Event(EventType type) : Type(type) {}
};

struct MouseEvent : Event
{
    MouseEvent(EventType type, unsigned button, float x, float y, float scrollDelta = 0.0f,
               unsigned mouseIndex = 0)
        : Event(type), x(x), y(y), ScrollDelta(scrollDelta), Button(button), MouseIndex(mouseIndex)
    {
    }
    float x;
    float y;
    float ScrollDelta;
    unsigned Button;  // 0 left, 1 right, 2 middle
    unsigned MouseIndex;
};

struct KeyEvent : Event
{
    KeyEvent(EventType type, unsigned keyCode, std::uint8_t asciiCode = 0,
             std::uint32_t wcharCode = 0, unsigned modifiers = 0, std::uint8_t keyboardIndex = 0)
        : Event(type),
          KeyCode(keyCode),
          WcharCode(wcharCode),
          Modifiers(modifiers),
          AsciiCode(asciiCode),
          KeyboardIndex(keyboardIndex)
    {
    }
    unsigned KeyCode;  // Flash key code
    std::uint32_t WcharCode;
    unsigned Modifiers;
    std::uint8_t AsciiCode;
    std::uint8_t KeyboardIndex;
};

struct CharEvent : Event
{
    explicit CharEvent(std::uint32_t wcharCode, std::uint8_t keyboardIndex = 0)
        : Event(Char), WcharCode(wcharCode), KeyboardIndex(keyboardIndex)
    {
    }
    std::uint32_t WcharCode;
    std::uint8_t KeyboardIndex;
};

// Memory settings of a movie instance. The kit keeps every movie on its one
// heap and collects nothing (objects go by reference count or with their
// movie), so these are accepted and kept.
struct MemoryParams
{
    MemoryHeap::HeapDesc Desc;
    float HeapLimitMultiplier = 0.25f;
    unsigned MaxCollectionRoots = ~0u;
    unsigned FramesBetweenCollections = ~0u;
    unsigned InitialDynamicLimit = ~0u;
    unsigned YoungRunsToPromote = ~0u;
    unsigned YoungRunsToCollect = ~0u;
    unsigned OldRunsToCollect = ~0u;
};

// The movie's drawing as the renderer sees it: the latest capture, shared
// between the movie (main thread) and the renderer (render thread). A handle
// is a counted reference; an empty handle displays nothing.
class MovieDisplayHandle
{
public:
    MovieDisplayHandle() = default;

    bool IsEmpty() const { return !m_state; }
    void Clear() { m_state.reset(); }

    // Render thread: takes the movie's latest capture for display; false when
    // the movie has captured nothing yet.
    bool NextCapture();
    // The capture NextCapture took (viewport, background, drawing).
    const Render::Capture& GetDisplayedCapture() const;

private:
    friend class Movie;
    struct State
    {
        std::mutex lock;
        bool hasCapture = false;
        Render::Capture latest;
        Render::Capture displayed;
    };
    explicit MovieDisplayHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

class Movie : public RefCountBase
{
public:
    enum SetVarType
    {
        // Sets the variable now, making missing objects on its path.
        SV_Normal = 1,
    };
    enum SetArrayType
    {
        SA_Int,     // std::int32_t elements (ActionScript's ToInt32)
        SA_Double,  // double elements (ActionScript's ToNumber)
    };
    enum ScaleModeType
    {
        SM_NoScale,
        SM_ShowAll,
        SM_ExactFit,
        SM_NoBorder,
    };

    MovieDef* GetMovieDef() const { return m_def.GetPtr(); }

    // Paths are dotted member names. "_root" is the root display object and
    // "_global" the global object; any other first name is looked up in the
    // root, then in the globals, as a script's scope chain does.
    // Undefined and false when some name on the path is absent.
    bool GetVariable(Value* value, const char* path) const;
    // False for an unknown mode, an empty path or a name on the path that
    // holds no object; missing names on the path become plain Objects (in
    // the root for the first name).
    bool SetVariable(const char* path, const Value& value, SetVarType setType = SV_Normal);
    // Reads count elements from index on of the array at path into data,
    // converting each; elements past the array's end read as undefined
    // (0 or NaN). False, with data untouched, when path holds no array.
    bool GetVariableArray(SetArrayType type, const char* path, unsigned index, void* data,
                          unsigned count) const;
    // Calls the function at path with the object that holds it as `this`.
    bool Invoke(const char* methodPath, Value* result, const Value* args, unsigned argCount);

    // A plain Object; with a class path, a new instance of that class: its
    // "__proto__" is the class's "prototype" and its constructor runs with
    // the arguments. An unknown class gives a plain Object.
    void CreateObject(Value* value, const char* className = nullptr, const Value* args = nullptr,
                      unsigned argCount = 0);
    void CreateArray(Value* value);
    // A function object that calls handler with userData as its user pointer.
    void CreateFunction(Value* value, FunctionHandler* handler, void* userData = nullptr);

    // Runs the first frame on the first call, then one frame each time a
    // frame interval (from the movie's frame rate) has passed, at most
    // max(1, frameCatchUpCount) frames a call; time beyond that is dropped.
    // With capture set, the frame's drawing is captured for the renderer.
    // Returns the time left until the next frame, in seconds.
    float Advance(float deltaTime, unsigned frameCatchUpCount = 2, bool capture = true);
    // Hands an input event to the movie's program.
    void HandleEvent(const Event& event);
    // Captures the current drawing for the renderer (Advance does it too).
    void Capture();

    void SetViewport(const Render::Viewport& viewport) { m_viewport = viewport; }
    void GetViewport(Render::Viewport* viewport) const { *viewport = m_viewport; }
    void SetBackgroundAlpha(float alpha) { m_backgroundAlpha = alpha; }
    float GetBackgroundAlpha() const { return m_backgroundAlpha; }
    void SetEdgeAAMode(Render::EdgeAAMode mode) { m_edgeAAMode = mode; }
    Render::EdgeAAMode GetEdgeAAMode() const { return m_edgeAAMode; }
    void SetViewScaleMode(ScaleModeType mode) { m_scaleMode = mode; }
    ScaleModeType GetViewScaleMode() const { return m_scaleMode; }
    MovieDisplayHandle GetDisplayHandle() const { return MovieDisplayHandle(m_display); }

    // Frames run so far.
    unsigned GetFrameCounter() const { return m_framesRun; }
    // The script's trace: the text and a line break to the log, on the
    // script channel without a severity.
    void Trace(const char* text);

private:
    friend class MovieDef;
    friend class ObjectInterface;

    Movie(MovieDef* def, const MemoryParams& memoryParams);
    ~Movie() override;
    void RunFrame();
    bool LookUp(const char* path, Value* value) const;
    // Null while the movie is being torn down.
    ObjectInterface* NewObject(Value::ValueType kind);

    Ptr<MovieDef> m_def;
    MemoryParams m_memoryParams;
    std::unique_ptr<MovieProgram> m_program;
    ObjectInterface* m_objects = nullptr;  // every object this movie made
    Value m_root;
    Value m_global;
    Render::Viewport m_viewport;
    float m_backgroundAlpha = 1.0f;
    Render::EdgeAAMode m_edgeAAMode = Render::EdgeAA_Inherit;
    ScaleModeType m_scaleMode = SM_ShowAll;
    std::shared_ptr<MovieDisplayHandle::State> m_display;
    unsigned m_framesRun = 0;
    double m_frameTime = 0.0;
    bool m_tearingDown = false;
};

}  // namespace Scaleform::GFx
