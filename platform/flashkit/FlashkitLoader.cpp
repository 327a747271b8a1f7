// The loader, its states and movie definitions.
#include <Scaleform/GFx/Loader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "FlashkitInternal.h"

namespace Scaleform::GFx
{

namespace
{

// A regular file on disk, read through its descriptor.
class DiskFile : public File
{
public:
    // Takes an open descriptor, which is closed when the file is destroyed; the length is the size
    // fstat reported at open.
    DiskFile(int descriptor, std::int64_t length) : m_descriptor(descriptor), m_length(length) {}
    ~DiskFile() override { ::close(m_descriptor); }

    std::int64_t GetLength() override { return m_length; }
    // Returns the count read, 0 at the end and -1 on failure. A read cut short by a signal (EINTR)
    // is retried, not reported.
    std::int64_t Read(void* buffer, std::int64_t size) override
    {
        if (size <= 0)
        {
            return 0;
        }
        for (;;)
        {
            const ssize_t read = ::read(m_descriptor, buffer, std::size_t(size));
            if (read >= 0 || errno != EINTR)
            {
                return read;
            }
        }
    }

private:
    int m_descriptor;
    std::int64_t m_length;
};

bool isAbsolute(const std::string& path)
{
    return !path.empty() && (path[0] == '/' || path.find("://") != std::string::npos);
}

}  // namespace

// ---- States

Ptr<File> FileOpener::OpenFile(const char* url, std::string* error)
{
    // Reasons are written through error without null checks, so a null argument is pointed at a
    // local string.
    std::string ignored;
    error = error ? error : &ignored;
    if (!url)
    {
        return {};
    }
    // Not blocking, so that a pipe is refused below instead of waiting for a
    // writer; a regular file reads the same either way.
    const int descriptor = ::open(url, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
    {
        *error = std::strerror(errno);
        return {};
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
    {
        *error = std::strerror(errno);
        ::close(descriptor);
        return {};
    }
    // Anything but a regular file (folders, pipes, devices) is refused, with the reason left in
    // error for the caller's log.
    if (!S_ISREG(status.st_mode))
    {
        *error = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(descriptor);
        return {};
    }
    DiskFile* disk = new DiskFile(descriptor, std::int64_t(status.st_size));
    if (!disk)
    {
        *error = "out of memory";
        ::close(descriptor);
        return {};
    }
    // From here the DiskFile holds the descriptor and closes it.
    return Ptr<File>::Adopt(disk);
}

void URLBuilder::BuildURL(std::string* path, const LocationInfo& location)
{
    DefaultBuildURL(path, location);
}

// Keeps the parent's folder and appends the file name: parent "movies/menu/main.swf" with
// "icons.swf" gives "movies/menu/icons.swf". A parent with no slash gives the bare file name.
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
    // No instance is made unless ActionScript 2 support was installed on the loader when the movie
    // was loaded.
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
    // The program is looked up by the url given to CreateMovie, not by the resolved path, so it
    // must be registered under that exact string. Without one, the movie runs frames with no
    // program.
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
    // A null opener or zlib state installs nothing, so that state stays absent.
    SetState(State::State_FileOpener, fileOpener);
    SetState(State::State_ZlibSupport, zlibSupport);
}

Loader::~Loader() = default;

// Keeps at most one state per type, and a state whose own type differs from type is refused and
// logged. A state replaces the one of its type. A null state removes it by moving the last entry
// into its slot, so the order of the list is not kept.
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

// Linear search; returns null when no state of the type is installed.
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

// Silent when no log is set; messages go to the parse channel as errors.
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

// The last two arguments are unused. The resolved path is what gets opened and logged, while the
// movie keeps the url as given.
MovieDef* Loader::CreateMovie(const char* url, unsigned, std::size_t)
{
    if (!url || !*url)
    {
        LogError("Cannot load a movie without a file name");
        return nullptr;
    }
    std::string path;
    // The location has no parent path, so the default builder returns url unchanged; an installed
    // URLBuilder may rewrite it.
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
    std::string reason;
    // Without a file opener the open fails with an empty reason, and the message then drops the
    // colon.
    Ptr<File> file = opener ? opener->OpenFile(path.c_str(), &reason) : Ptr<File>();
    if (!file)
    {
        LogError("Cannot open movie file '%s'%s%s", path.c_str(), reason.empty() ? "" : ": ",
                 reason.c_str());
        return nullptr;
    }
    const auto tooLarge = [&]
    {
        LogError("Cannot load movie file '%s': it is larger than %lld bytes", path.c_str(),
                 static_cast<long long>(kMaxMovieFileSize));
    };
    // A negative length means the file does not tell it; only a known length is checked here.
    const std::int64_t length = file->GetLength();
    if (length > kMaxMovieFileSize)
    {
        tooLarge();
        return nullptr;
    }
    // The first bytes are kept, in growing steps, until they hold the
    // header. A file that tells its length is read no further; one that does
    // not is read on to its end, at most one byte past the limit, to learn it.
    const bool knownLength = length >= 0;
    const bool zlib = GetState(State::State_ZlibSupport) != nullptr;
    constexpr std::uint64_t kLimit = std::uint64_t(kMaxMovieFileSize);
    constexpr std::size_t kLargestStep = 65536;
    // Read steps double from 256 up to 65536 bytes: 256, 512, 1024 and so on.
    std::size_t step = 256;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> scratch;
    std::uint64_t total = 0;
    SwfHeaderInfo header;
    std::string error;
    SwfHeaderStatus status = SwfHeaderStatus::NeedsMoreData;
    // Take an unknown-length file whose header is good after 256 bytes. The loop reads 512, 1024
    // and more bytes into scratch until a read returns 0, then parses the kept bytes again with
    // the true total.
    for (;;)
    {
        // want never lets total pass kLimit + 1, so a file over the limit shows up here as total
        // being exactly one past it.
        if (total > kLimit)
        {
            tooLarge();
            return nullptr;
        }
        const std::size_t want = std::size_t(std::min<std::uint64_t>(step, kLimit + 1 - total));
        // Once the header has settled, later bytes go into scratch only to be counted, and bytes
        // keeps just the header's prefix.
        const bool keep = status == SwfHeaderStatus::NeedsMoreData;
        std::uint8_t* into = nullptr;
        if (keep)
        {
            bytes.resize(bytes.size() + want);
            into = bytes.data() + bytes.size() - want;
        }
        else
        {
            scratch.resize(want);
            into = scratch.data();
        }
        const std::int64_t read = file->Read(into, std::int64_t(want));
        // A count above what was asked for is treated like a failed read, since it could not have
        // fit the buffer.
        if (read < 0 || read > std::int64_t(want))
        {
            LogError("Cannot read movie file '%s'", path.c_str());
            return nullptr;
        }
        if (keep)
        {
            // Shrinks the kept bytes to what was actually read.
            bytes.resize(bytes.size() - want + std::size_t(read));
        }
        total += std::uint64_t(read);
        step = std::min(2 * step, kLargestStep);
        if (read == 0)
        {
            // The end: the file is total bytes long.
            status = ParseSwfHeader(bytes.data(), bytes.size(), total, zlib, &header, &error);
            break;
        }
        if (keep)
        {
            // With a known length the parser is told the larger of that length and the bytes seen
            // so far. With no known length it is told the largest uint64.
            const std::uint64_t fileSize =
                knownLength ? std::max(std::uint64_t(length), total) : ~std::uint64_t(0);
            status = ParseSwfHeader(bytes.data(), bytes.size(), fileSize, zlib, &header, &error);
            // Only a good header waits for the length of a file that does
            // not tell it.
            if (status != SwfHeaderStatus::NeedsMoreData &&
                (knownLength || status != SwfHeaderStatus::Ok))
            {
                break;
            }
        }
    }
    // Any status but Ok is refused with the parser's error text, including a header still
    // incomplete at the end of the file.
    if (status != SwfHeaderStatus::Ok)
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
    // The AS2 support state is captured now, so installing or removing it on the loader later does
    // not change this movie.
    def->m_as2Support = Ptr<State>(GetState(State::State_AS2Support));
    return def;
}

}  // namespace Scaleform::GFx
