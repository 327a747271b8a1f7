// Movies: paths, calls, object creation, frames, events and captures.
#include <Scaleform/GFx/Loader.h>
#include <Scaleform/GFx/Movie.h>
#include <Scaleform/GFx/MovieProgram.h>

#include "FlashkitInternal.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace Scaleform::GFx
{

namespace
{

// Splits a dotted path into names: "menu.title.text" gives menu, title and text. Any empty name,
// as in "a..b", ".a", "a." or "", gives an empty list, which callers treat as a bad path; so does
// null.
std::vector<std::string> splitPath(const char* path)
{
    std::vector<std::string> names;
    if (!path)
    {
        return names;
    }
    const char* start = path;
    for (const char* at = path;; ++at)
    {
        if (*at == '.' || *at == '\0')
        {
            names.emplace_back(start, at);
            if (*at == '\0')
            {
                break;
            }
            start = at + 1;
        }
    }
    for (const std::string& name : names)
    {
        if (name.empty())
        {
            names.clear();
            break;
        }
    }
    return names;
}

// Factories keyed by movie url, built on first use.
std::map<std::string, MovieProgramFactory>& programRegistry()
{
    static std::map<std::string, MovieProgramFactory> registry;
    return registry;
}

// Returned by reference when a handle has no shared state, so it must outlive every caller.
const Render::Capture& emptyCapture()
{
    static const Render::Capture capture{};
    return capture;
}

}  // namespace

// ---- Programs

void MovieProgram::Frame(Movie&, unsigned) {}

void MovieProgram::HandleEvent(Movie&, const Event&) {}

Render::DrawCallback MovieProgram::Capture(Movie&)
{
    return {};
}

// A second registration under the same url replaces the first. Movies already created keep the
// program they were given.
void RegisterMovieProgram(const std::string& url, MovieProgramFactory factory)
{
    programRegistry()[url] = std::move(factory);
}

void UnregisterMovieProgram(const std::string& url)
{
    programRegistry().erase(url);
}

// Calls the factory afresh for each movie; an entry with an empty factory counts as none.
std::unique_ptr<MovieProgram> makeMovieProgram(const std::string& url)
{
    const auto& registry = programRegistry();
    const auto found = registry.find(url);
    return found != registry.end() && found->second ? found->second() : nullptr;
}

// ---- Display handle

bool MovieDisplayHandle::NextCapture()
{
    // Copies the newest capture into displayed under the shared lock. Returns false until the
    // movie has captured at least once; after that it returns true on every call, even when no
    // newer capture came.
    if (!m_state)
    {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->hasCapture)
    {
        return false;
    }
    m_state->displayed = m_state->latest;
    return true;
}

const Render::Capture& MovieDisplayHandle::GetDisplayedCapture() const
{
    return m_state ? m_state->displayed : emptyCapture();
}

// ---- Movie

Movie::Movie(MovieDef* def, const MemoryParams& memoryParams)
    : m_def(def),
      m_memoryParams(memoryParams),
      m_display(std::make_shared<MovieDisplayHandle::State>())
{
    // The new object's own reference is released once the Value holds it, leaving m_root to keep
    // it alive. CreateObject, CreateArray and CreateFunction follow the same order.
    m_root = Value(NewObject(Value::VT_DisplayObject), Value::VT_DisplayObject);
    m_root.m_object->Release();
    m_global = Value(NewObject(Value::VT_Object), Value::VT_Object);
    m_global.m_object->Release();
}

Movie::~Movie()
{
    // Set first so that NewObject returns null from here on, and Dismantle cannot add objects to
    // the list being taken apart.
    m_tearingDown = true;
    // Every object is kept alive, told and emptied before any is released, so
    // none is freed while another still refers to it. The program goes last:
    // the handlers it owns stay valid while objects still hold them.
    std::vector<ObjectInterface*> objects;
    // The list is copied with a reference taken on each object, so an object that Dismantle
    // releases is not freed mid-walk.
    for (ObjectInterface* object = m_objects; object; object = object->m_next)
    {
        object->AddRef();
        objects.push_back(object);
    }
    for (ObjectInterface* object : objects)
    {
        object->Dismantle();
    }
    for (ObjectInterface* object : objects)
    {
        // Unlinked from the movie before the last references go, so an object that outlives the
        // movie no longer points at it.
        object->m_movie = nullptr;
        object->m_previous = nullptr;
        object->m_next = nullptr;
    }
    m_objects = nullptr;
    for (ObjectInterface* object : objects)
    {
        object->Release();
    }
    m_root.SetUndefined();
    m_global.SetUndefined();
    m_program.reset();
}

ObjectInterface* Movie::NewObject(Value::ValueType kind)
{
    // Returns null while the movie is being destroyed.
    return m_tearingDown ? nullptr : new ObjectInterface(this, kind);
}

// The first name is _root, _global, or a member of root, else of global, checked in that order;
// each later name is a member of the previous value. For example, "menu.title" finds root.menu or
// global.menu, then its title. Any miss leaves value undefined and returns false.
bool Movie::LookUp(const char* path, Value* value) const
{
    const std::vector<std::string> names = splitPath(path);
    if (names.empty())
    {
        value->SetUndefined();
        return false;
    }
    Value current;
    if (names[0] == "_root")
    {
        current = m_root;
    }
    else if (names[0] == "_global")
    {
        current = m_global;
    }
    else if (!m_root.GetMember(names[0].c_str(), &current) &&
             !m_global.GetMember(names[0].c_str(), &current))
    {
        value->SetUndefined();
        return false;
    }
    for (std::size_t i = 1; i < names.size(); ++i)
    {
        Value next;
        if (!current.GetMember(names[i].c_str(), &next))
        {
            value->SetUndefined();
            return false;
        }
        current = static_cast<Value&&>(next);
    }
    *value = static_cast<Value&&>(current);
    return true;
}

bool Movie::GetVariable(Value* value, const char* path) const
{
    return LookUp(path, value);
}

// Only SV_Normal is supported, and _root or _global alone cannot be assigned. A single name is set
// on root. A longer path starts at the first name when root or global has it; otherwise it starts
// at root and every name is created there.
bool Movie::SetVariable(const char* path, const Value& value, SetVarType setType)
{
    const std::vector<std::string> names = splitPath(path);
    if (setType != SV_Normal || names.empty())
    {
        return false;
    }
    Value parent;
    std::size_t next = 0;
    if (names[0] == "_root" || names[0] == "_global")
    {
        if (names.size() == 1)
        {
            return false;
        }
        parent = names[0] == "_root" ? m_root : m_global;
        next = 1;
    }
    else if (names.size() == 1)
    {
        parent = m_root;
    }
    else
    {
        if (!m_root.GetMember(names[0].c_str(), &parent) &&
            !m_global.GetMember(names[0].c_str(), &parent))
        {
            parent = m_root;
        }
        else
        {
            next = 1;
        }
    }
    // Each missing object along the way is created and stored: with nothing defined, "a.b.c" sets
    // root.a to a new object, a.b to another, then b.c to value. A member that exists but is not
    // an object ends the call with false.
    for (; next + 1 < names.size(); ++next)
    {
        Value child;
        if (!parent.GetMember(names[next].c_str(), &child))
        {
            CreateObject(&child);
            if (!parent.SetMember(names[next].c_str(), child))
            {
                return false;
            }
        }
        if (!child.IsObject())
        {
            return false;
        }
        parent = static_cast<Value&&>(child);
    }
    return parent.SetMember(names.back().c_str(), value);
}

bool Movie::GetVariableArray(SetArrayType type, const char* path, unsigned index, void* data,
                             unsigned count) const
{
    Value array;
    // data must hold count int32 values for SA_Int and count doubles otherwise; with count 0 it
    // may be null.
    if (!LookUp(path, &array) || !array.IsArray() || (count > 0 && !data))
    {
        return false;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        Value element;
        // Computed in 64 bits so that index plus i cannot wrap. An index past the 32-bit range is
        // not looked up, and a default Value is converted instead.
        const std::uint64_t at = std::uint64_t(index) + i;
        if (at <= 0xFFFFFFFFu)
        {
            array.GetElement(unsigned(at), &element);
        }
        if (type == SA_Int)
        {
            static_cast<std::int32_t*>(data)[i] = element.ToInt32();
        }
        else
        {
            static_cast<double*>(data)[i] = element.ToNumber();
        }
    }
    return true;
}

// result is reset first, so a failed call leaves it undefined. "menu.show" looks up menu and
// invokes show on it. A bare name is invoked on root when root has that member, else on global. A
// null path, or one ending in a dot, fails.
bool Movie::Invoke(const char* methodPath, Value* result, const Value* args, unsigned argCount)
{
    if (result)
    {
        result->SetUndefined();
    }
    const char* lastDot = methodPath ? std::strrchr(methodPath, '.') : nullptr;
    Value parent;
    std::string name;
    if (lastDot)
    {
        if (!LookUp(std::string(methodPath, lastDot).c_str(), &parent))
        {
            return false;
        }
        name = lastDot + 1;
    }
    else if (methodPath)
    {
        name = methodPath;
        Value probe;
        parent = m_root.GetMember(methodPath, &probe) ? m_root : m_global;
    }
    return !name.empty() && parent.Invoke(name.c_str(), result, args, argCount);
}

// An unknown or absent class gives a plain object. For a function constructor, the instance's
// __proto__ is first set from its prototype object; then the constructor runs with the instance as
// this, and its return value is dropped.
void Movie::CreateObject(Value* value, const char* className, const Value* args, unsigned argCount)
{
    Value constructor;
    if (className)
    {
        LookUp(className, &constructor);
    }
    ObjectInterface* object = NewObject(Value::VT_Object);
    if (!object)
    {
        value->SetUndefined();
        return;
    }
    Value instance(object, Value::VT_Object);
    object->Release();
    if (constructor.IsFunction())
    {
        Value prototype;
        if (constructor.GetMember("prototype", &prototype) && prototype.IsObject())
        {
            instance.SetMember("__proto__", prototype);
        }
        Value ignored;
        constructor.m_object->Call(instance, &ignored, args, argCount);
    }
    *value = static_cast<Value&&>(instance);
}

void Movie::CreateArray(Value* value)
{
    ObjectInterface* object = NewObject(Value::VT_Array);
    if (!object)
    {
        value->SetUndefined();
        return;
    }
    *value = Value(object, Value::VT_Array);
    object->Release();
}

void Movie::CreateFunction(Value* value, FunctionHandler* handler, void* userData)
{
    // A null handler gives undefined, as does a movie being torn down.
    ObjectInterface* object = handler ? NewObject(Value::VT_Function) : nullptr;
    if (!object)
    {
        value->SetUndefined();
        return;
    }
    object->m_handler = Ptr<FunctionHandler>(handler);
    object->m_handlerUserData = userData;
    *value = Value(object, Value::VT_Function);
    object->Release();
}

void Movie::RunFrame()
{
    // Frames are numbered from 0, in the order they run.
    const unsigned frame = m_framesRun++;
    if (m_program)
    {
        m_program->Frame(*this, frame);
    }
}

// The first call runs frame 0 whatever the delta. Later calls build up time and run at most
// frameCatchUpCount frames (0 counts as 1), and fmod drops any backlog left over. At 30 frames a
// second, with 0.12 s and a catch-up of 2: two frames run, 0.0533 s remains, fmod leaves 0.02, and
// 0.0133 s is returned as the time until the next frame.
float Movie::Advance(float deltaTime, unsigned frameCatchUpCount, bool capture)
{
    const double interval = 1.0 / double(m_def->GetFrameRate());
    if (m_framesRun == 0)
    {
        RunFrame();
    }
    else
    {
        // A negative, zero, NaN or infinite delta adds no time.
        if (std::isfinite(deltaTime) && deltaTime > 0.0f)
        {
            m_frameTime += deltaTime;
        }
        const unsigned maximum = frameCatchUpCount > 0 ? frameCatchUpCount : 1;
        for (unsigned run = 0; run < maximum && m_frameTime >= interval; ++run)
        {
            RunFrame();
            m_frameTime -= interval;
        }
        m_frameTime = std::fmod(m_frameTime, interval);
    }
    if (capture)
    {
        Capture();
    }
    return float(interval - m_frameTime);
}

// Without a program, events are dropped.
void Movie::HandleEvent(const Event& event)
{
    if (m_program)
    {
        m_program->HandleEvent(*this, event);
    }
}

// The capture is built outside the lock and only its store is locked, so the display side's
// NextCapture is held up only briefly.
void Movie::Capture()
{
    Render::Capture capture;
    capture.MovieViewport = m_viewport;
    capture.BackgroundAlpha = m_backgroundAlpha;
    if (m_program)
    {
        capture.Draw = m_program->Capture(*this);
    }
    std::lock_guard<std::mutex> guard(m_display->lock);
    m_display->latest = std::move(capture);
    m_display->hasCapture = true;
}

void Movie::Trace(const char* text)
{
    if (Log* log = m_def->GetLog())
    {
        // The line break is added here because the log adds none for the script channel.
        log->LogMessage(LogChannel_Script, "%s\n", text ? text : "");
    }
}

}  // namespace Scaleform::GFx
