// Movie programs: the C++ stand-ins for a movie's ActionScript. A program is
// registered under a movie's URL; each instance of a movie loaded from that
// URL gets a program of its own, made by the factory.
#pragma once

#include <Scaleform/GFx/Movie.h>

#include <functional>
#include <memory>
#include <string>

namespace Scaleform::GFx
{

class MovieProgram
{
public:
    virtual ~MovieProgram() = default;
    // The script of one frame; frameNumber counts the frames run, from 0.
    virtual void Frame(Movie& movie, unsigned frameNumber);
    virtual void HandleEvent(Movie& movie, const Event& event);
    // Main thread, at a capture: the drawing of the frame as it stands, or an
    // empty callback to draw nothing.
    virtual Render::DrawCallback Capture(Movie& movie);
};

using MovieProgramFactory = std::function<std::unique_ptr<MovieProgram>()>;

// Main thread. Registering a URL again replaces its factory; instances
// created earlier keep their programs.
void RegisterMovieProgram(const std::string& url, MovieProgramFactory factory);
void UnregisterMovieProgram(const std::string& url);

}  // namespace Scaleform::GFx
