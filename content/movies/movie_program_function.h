// What the sample movies' programs share: a movie function that calls one
// method of its program, and argument access that reads a missing argument
// as undefined.
#pragma once

#include <Scaleform/GFx/MovieProgram.h>

namespace movies
{

template <typename Program>
class ProgramFunction final : public Scaleform::GFx::FunctionHandler
{
public:
    using Method = void (Program::*)(const Params&);

    ProgramFunction(Program* program, Method method) : m_program(program), m_method(method) {}
    void Call(const Params& params) override { (m_program->*m_method)(params); }

private:
    Program* m_program;
    Method m_method;
};

inline const Scaleform::GFx::Value& argument(const Scaleform::GFx::FunctionHandler::Params& params,
                                             unsigned index)
{
    static const Scaleform::GFx::Value s_undefined;
    return params.pArgs != nullptr && index < params.ArgCount ? params.pArgs[index] : s_undefined;
}

}  // namespace movies
