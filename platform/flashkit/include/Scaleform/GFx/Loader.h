// Loading movies: the loader with its states (file opener, URL builder, zlib
// support, ActionScript 2 support, image readers, log) and the movie
// definitions it makes. A movie file is read as far as its SWF header, which
// gives the stage size, frame rate and frame count; the movie's tags are not
// played.
#pragma once

#include <Scaleform/GFx/Movie.h>
#include <Scaleform/GFx/SwfHeader.h>
#include <Scaleform/Kernel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Scaleform::GFx
{

class MovieProgram;

class State : public RefCountBase
{
public:
    enum StateType
    {
        State_None = 0,
        State_FileOpener = 12,
        State_URLBuilder = 13,
        State_ImageFileHandlerRegistry = 15,
        State_ZlibSupport = 29,
        State_Audio = 32,
        State_AS2Support = 38,
        State_AS3Support = 39,
    };
    explicit State(StateType type) : m_type(type) {}
    StateType GetStateType() const { return m_type; }

private:
    StateType m_type;
};

// A file the kit reads.
class File : public RefCountBase
{
public:
    virtual std::int64_t GetLength() = 0;
    // Bytes read, at most size; 0 at the end, negative on an error.
    virtual std::int64_t Read(void* buffer, std::int64_t size) = 0;
};

class FileOpener : public State
{
public:
    FileOpener() : State(State_FileOpener) {}
    // The file at url, or null when it cannot be opened, with the reason in
    // error when the opener knows one. The default opens regular files on
    // disk and refuses anything else (a folder, a device, a pipe).
    virtual Ptr<File> OpenFile(const char* url, std::string* error);
};

class URLBuilder : public State
{
public:
    struct LocationInfo
    {
        std::string FileName;
        std::string ParentPath;  // of the file that asks; empty for a top movie
    };
    URLBuilder() : State(State_URLBuilder) {}
    virtual void BuildURL(std::string* path, const LocationInfo& location);
    // A relative FileName is taken in ParentPath's folder; anything else is
    // used as it is.
    static void DefaultBuildURL(std::string* path, const LocationInfo& location);
};

// Lets the loader read zlib-compressed ("CWS") movies.
class ZlibSupport : public State
{
public:
    ZlibSupport() : State(State_ZlibSupport) {}
};

// Movies created while this is installed run their ActionScript 2 programs;
// without it a movie instance cannot be created.
class AS2Support : public State
{
public:
    AS2Support() : State(State_AS2Support) {}
};

// A loaded movie file, from which instances are created.
class MovieDef : public RefCountBase
{
public:
    const std::string& GetFileURL() const { return m_url; }
    const SwfHeaderInfo& GetHeader() const { return m_header; }
    float GetWidth() const { return m_header.StageWidth; }
    float GetHeight() const { return m_header.StageHeight; }
    float GetFrameRate() const { return m_header.FrameRate; }
    unsigned GetFrameCount() const { return m_header.FrameCount; }

    // A new instance running a fresh program of the movie's URL (none
    // registered: the movie runs no script). With initFirstFrame the first
    // frame runs at once, else on the first Advance. Null, with an error
    // logged, when ActionScript 2 support was not installed at load or the
    // kit's heap is exhausted.
    Movie* CreateInstance(const MemoryParams& memoryParams, bool initFirstFrame = false);

    Log* GetLog() const { return m_log.GetPtr(); }

private:
    friend class Loader;
    MovieDef() = default;

    std::string m_url;
    SwfHeaderInfo m_header;
    Ptr<Log> m_log;
    Ptr<State> m_as2Support;
};

class Loader
{
public:
    enum LoadFlags : unsigned
    {
        LoadWaitCompletion = 0x2,  // this loader always loads before it returns
    };

    // The loader takes its own references to both states.
    Loader(FileOpener* fileOpener, ZlibSupport* zlibSupport);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Null clears the state of that type; a state of another type is refused
    // with an error logged.
    void SetState(State::StateType type, State* state);
    State* GetState(State::StateType type) const;
    void SetLog(Log* log) { m_log = Ptr<Log>(log); }
    Log* GetLog() const { return m_log.GetPtr(); }

    // The largest movie file the loader reads.
    static constexpr std::int64_t kMaxMovieFileSize = std::int64_t(256) << 20;

    // Opens the movie at url (through the URL builder and the file opener)
    // and reads its header. Null, with the reason logged as a parse error,
    // when the file cannot be opened or read, is larger than
    // kMaxMovieFileSize or is no valid movie. The caller owns the returned
    // reference.
    MovieDef* CreateMovie(const char* url, unsigned loadFlags = LoadWaitCompletion,
                          std::size_t memoryArena = 0);

private:
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::vector<Ptr<State>> m_states;
    Ptr<Log> m_log;
};

}  // namespace Scaleform::GFx
