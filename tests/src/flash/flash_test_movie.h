// A movie whose script is a C++ function the test hands it: each run() plays
// one frame that calls the function, the way the movie's ActionScript calls the
// native classes. Also shorthands for calling methods and reading members.
#pragma once

#include <gtest/gtest.h>

#include <Scaleform/GFx/MovieProgram.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/flashkit/FlashkitTestSupport.h"

namespace FlashTest
{

using Scaleform::Ptr;
using Scaleform::GFx::Movie;
using Value = Scaleform::GFx::Value;

class ScriptedMovie
{
public:
    ScriptedMovie()
    {
        Scaleform::GFx::RegisterMovieProgram(
            kUrl,
            [this] { return std::unique_ptr<Scaleform::GFx::MovieProgram>(new Program(this)); });
        movie = Ptr<Movie>::Adopt(kit.load(kUrl));
    }
    ~ScriptedMovie()
    {
        movie.Clear();
        Scaleform::GFx::UnregisterMovieProgram(kUrl);
    }

    // Plays one frame whose script is frame.
    void run(std::function<void(Movie&)> frame)
    {
        m_frame = std::move(frame);
        movie->Advance(1.0f, 1);
        m_frame = nullptr;
    }

    static constexpr const char* kUrl = "game.swf";
    FlashkitTest::Kit kit;
    Ptr<Movie> movie;

private:
    class Program : public Scaleform::GFx::MovieProgram
    {
    public:
        explicit Program(ScriptedMovie* owner) : m_owner(owner) {}
        void Frame(Movie& movie, unsigned) override
        {
            if (m_owner->m_frame)
            {
                m_owner->m_frame(movie);
            }
        }

    private:
        ScriptedMovie* m_owner;
    };
    std::function<void(Movie&)> m_frame;
};

// object.method(args...) with a result value.
inline Value call(const Value& object, const char* method, std::initializer_list<Value> args = {})
{
    std::vector<Value> list(args);
    Value result;
    object.Invoke(method, &result, list.data(), unsigned(list.size()));
    return result;
}
// The same without a result value, as a statement does it.
inline void callVoid(const Value& object, const char* method,
                     std::initializer_list<Value> args = {})
{
    std::vector<Value> list(args);
    object.Invoke(method, nullptr, list.data(), unsigned(list.size()));
}

inline double number(const Value& value)
{
    return value.IsNumber() ? value.GetNumber() : NAN;
}
inline double member(const Value& object, const char* name)
{
    Value value;
    object.GetMember(name, &value);
    return number(value);
}
inline Value N(double number)
{
    return Value(number);
}
inline Value B(bool flag)
{
    return Value(flag);
}

// A plain object {x, y}.
inline Value point(Movie& movie, double x, double y)
{
    Value object;
    movie.CreateObject(&object);
    object.SetMember("x", Value(x));
    object.SetMember("y", Value(y));
    return object;
}

// A class the movie's own script defines: a constructor that does nothing and
// an empty prototype.
class NoOpFunction : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params&) override {}
};
inline void defineClass(Movie& movie, const char* path)
{
    static NoOpFunction constructor;
    Value function;
    movie.CreateFunction(&function, &constructor);
    Value prototype;
    movie.CreateObject(&prototype);
    function.SetMember("prototype", prototype);
    movie.SetVariable(path, function);
}

}  // namespace FlashTest
