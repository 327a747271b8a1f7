// The loader, its states and movie definitions.
#include <Scaleform/GFx/Loader.h>

#include <cstdio>
#include <string>

#include "FlashkitInternal.h"

namespace Scaleform::GFx
{

namespace
{

class DiskFile : public File
{
public:
    explicit DiskFile(std::FILE* file) : m_file(file) {}
    ~DiskFile() override { std::fclose(m_file); }

    std::int64_t GetLength() override
    {
        const long at = std::ftell(m_file);
        if (at < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        {
            return -1;
        }
        const long length = std::ftell(m_file);
        std::fseek(m_file, at, SEEK_SET);
        return length;
    }
    std::int64_t Read(void* buffer, std::int64_t size) override
    {
        if (size <= 0)
        {
            return 0;
        }
        const std::size_t read = std::fread(buffer, 1, std::size_t(size), m_file);
        return read == 0 && std::ferror(m_file) ? -1 : std::int64_t(read);
    }

private:
    std::FILE* m_file;
};

bool isAbsolute(const std::string& path)
{
    return !path.empty() && (path[0] == '/' || path.find("://") != std::string::npos);
}

}  // namespace

// ---- States

Ptr<File> FileOpener::OpenFile(const char* url)
{
    std::FILE* file = url ? std::fopen(url, "rb") : nullptr;
    if (!file)
    {
        return {};
    }
    DiskFile* disk = new DiskFile(file);
    if (!disk)
    {
        std::fclose(file);
        return {};
    }
    return Ptr<File>::Adopt(disk);
}

void URLBuilder::BuildURL(std::string* path, const LocationInfo& location)
{
    DefaultBuildURL(path, location);
}

void URLBuilder::DefaultBuildURL(std::string* path, const LocationInfo& location)
{
    if (location.ParentPath.empty() || isAbsolute(location.FileName))
    {
        *path = location.FileName;
        return;
    }
    const std::size_t slash = location.ParentPath.find_last_of('/');
    *path =
        (slash == std::string::npos ? std::string() : location.ParentPath.substr(0, slash + 1)) +
        location.FileName;
}

// ---- Movie definitions

Movie* MovieDef::CreateInstance(const MemoryParams& memoryParams, bool initFirstFrame)
{
    if (!m_as2Support)
    {
        if (m_log)
        {
            m_log->LogMessage(LogChannel_Action | LogMessageType_Error,
                              "Cannot create an instance of '%s': ActionScript 2 support is not "
                              "installed",
                              m_url.c_str());
        }
        return nullptr;
    }
    Movie* movie = new Movie(this, memoryParams);
    if (!movie)
    {
        if (m_log)
        {
            m_log->LogMessage(LogChannel_Memory | LogMessageType_Error,
                              "Out of memory creating an instance of '%s'", m_url.c_str());
        }
        return nullptr;
    }
    movie->m_program = makeMovieProgram(m_url);
    if (initFirstFrame)
    {
        movie->RunFrame();
    }
    return movie;
}

// ---- Loader

Loader::Loader(FileOpener* fileOpener, ZlibSupport* zlibSupport)
{
    SetState(State::State_FileOpener, fileOpener);
    SetState(State::State_ZlibSupport, zlibSupport);
}

Loader::~Loader() = default;

void Loader::SetState(State::StateType type, State* state)
{
    if (state && state->GetStateType() != type)
    {
        LogError("A state of type %d cannot be installed as type %d", int(state->GetStateType()),
                 int(type));
        return;
    }
    for (Ptr<State>& held : m_states)
    {
        if (held->GetStateType() == type)
        {
            if (state)
            {
                held = Ptr<State>(state);
            }
            else
            {
                held = m_states.back();
                m_states.pop_back();
            }
            return;
        }
    }
    if (state)
    {
        m_states.emplace_back(state);
    }
}

State* Loader::GetState(State::StateType type) const
{
    for (const Ptr<State>& held : m_states)
    {
        if (held->GetStateType() == type)
        {
            return held.GetPtr();
        }
    }
    return nullptr;
}

void Loader::LogError(const char* format, ...)
{
    if (!m_log)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    m_log->LogMessageVarg(LogChannel_Parse | LogMessageType_Error, format, args);
    va_end(args);
}

MovieDef* Loader::CreateMovie(const char* url, unsigned, std::size_t)
{
    if (!url || !*url)
    {
        LogError("Cannot load a movie without a file name");
        return nullptr;
    }
    std::string path;
    URLBuilder::LocationInfo location{url, {}};
    if (auto* builder = static_cast<URLBuilder*>(GetState(State::State_URLBuilder)))
    {
        builder->BuildURL(&path, location);
    }
    else
    {
        URLBuilder::DefaultBuildURL(&path, location);
    }

    auto* opener = static_cast<FileOpener*>(GetState(State::State_FileOpener));
    Ptr<File> file = opener ? opener->OpenFile(path.c_str()) : Ptr<File>();
    if (!file)
    {
        LogError("Cannot open movie file '%s'", path.c_str());
        return nullptr;
    }
    // The length is only a hint for the first read; the bytes read decide.
    std::vector<std::uint8_t> bytes;
    const std::int64_t length = file->GetLength();
    std::size_t chunk =
        length > 0 && length < (std::int64_t(1) << 26) ? std::size_t(length) : 65536;
    for (;;)
    {
        const std::size_t at = bytes.size();
        bytes.resize(at + chunk);
        const std::int64_t read = file->Read(bytes.data() + at, std::int64_t(chunk));
        if (read < 0)
        {
            LogError("Cannot read movie file '%s'", path.c_str());
            return nullptr;
        }
        bytes.resize(at + std::size_t(read));
        if (read == 0)
        {
            break;
        }
        chunk = 65536;
    }

    SwfHeaderInfo header;
    std::string error;
    if (ParseSwfHeader(bytes.data(), bytes.size(), GetState(State::State_ZlibSupport) != nullptr,
                       &header, &error) != SwfHeaderStatus::Ok)
    {
        LogError("'%s' is not a playable movie: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    MovieDef* def = new MovieDef();
    if (!def)
    {
        LogError("Out of memory loading '%s'", path.c_str());
        return nullptr;
    }
    def->m_url = url;
    def->m_header = header;
    def->m_log = m_log;
    def->m_as2Support = Ptr<State>(GetState(State::State_AS2Support));
    return def;
}

}  // namespace Scaleform::GFx
