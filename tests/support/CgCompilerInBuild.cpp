// Built into every test and benchmark program: they live in folders of their
// own, not beside the game where the Cg runtime looks for its compile program,
// so they name the one the build made. Weak: a program that compiles no Cg
// does not link the runtime, and the call is then left out.
namespace Cgkit
{
void SetCompilerProgram(const char* path) __attribute__((weak));
}

namespace
{

struct CompilerInBuild
{
    CompilerInBuild()
    {
        if (Cgkit::SetCompilerProgram != nullptr)
            Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER);
    }
};

const CompilerInBuild g_compilerInBuild;

}  // namespace
