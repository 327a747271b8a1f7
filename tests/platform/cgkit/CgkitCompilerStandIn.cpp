// A compile program that misbehaves, for the runtime's tests of its compile
// processes: chosen through Cgkit::SetCompilerProgram, it does what the
// environment variable CGKIT_STAND_IN names, where a broken or hostile
// compile program could. Modes that end in the real compile program exec it
// (PLINTH_CG_COMPILER) with the arguments they were given.
//
//   exit-at-once           exits with status 1 before saying it is ready
//   garbage                writes a line of text where its ready frame goes
//   silent                 never says it is ready
//   past-bound             ready; answers a request with a length of 2^32 - 1
//   cut-body               ready; answers with 10 bytes of a 1000-byte result,
//                          then exits with status 0
//   close-and-stay         ready; closes its socket on a request and stays
//   abort                  ready; aborts on a request
//   silent-compile         ready; never answers a request
//   terminated             ready; ends by SIGTERM on a request
//   killed-once:FILE       without FILE: creates it, is ready and ends by
//                          SIGKILL on a request; with it: the real program
//   killed-unready[:FILE]  ends by SIGKILL before it is ready; given FILE,
//                          only when FILE does not exist (it creates it),
//                          else the real program
//   stopped-once:FILE      as killed-once, stopping itself (SIGSTOP) on the
//                          request instead
//   stopped-unready:FILE   as killed-unready, stopping itself instead
//   hung-once:FILE         as killed-once, sleeping for good on the request
//                          instead (no processor time, not stopped: a
//                          deadlock in the driver)
//   hung-unready:FILE      as killed-unready, sleeping for good instead
//   killed-then-stopped:SECONDS:FILE
//                          without FILE: as killed-once; with it: stops
//                          itself (SIGSTOP) for SECONDS before its ready
//                          word, continued by a child of its own, then the
//                          real program
//   hung-then-stopped:SECONDS:FILE
//                          without FILE: creates it and sleeps for good before
//                          its ready word, as hung-unready; with it: as
//                          killed-then-stopped with it
//   noisy:BYTES            writes BYTES of notes on its standard error, as a
//                          driver that talks does (a write that fails loses
//                          the rest), then the real program
//   unprivileged[:BYTES]   the real program, run as user 65534 when started
//                          as root, under an address-space limit of BYTES
//                          (soft and hard) when given
#include "platform/cgkit/CgkitCompileProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

void Write(std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = write(STDIN_FILENO, bytes.data(), bytes.size());
        if (written <= 0)
            std::_Exit(EXIT_FAILURE);
        bytes.remove_prefix(std::size_t(written));
    }
}

void WriteFrameHeader(std::uint32_t length)
{
    unsigned char header[Cgkit::kFrameHeaderBytes];
    Cgkit::PutFrameLength(length, header);
    Write(std::string_view(reinterpret_cast<const char*>(header), sizeof(header)));
}

void SayReady()
{
    WriteFrameHeader(static_cast<std::uint32_t>(Cgkit::kReadyWord.size()));
    Write(Cgkit::kReadyWord);
}

void ReadAll(void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t count = read(STDIN_FILENO, bytes, size);
        if (count <= 0)
            std::_Exit(EXIT_SUCCESS);
        bytes += count;
        size -= std::size_t(count);
    }
}

// Reads one request's frame whole; exits when the socket closes.
void ReadRequest()
{
    unsigned char header[Cgkit::kFrameHeaderBytes];
    ReadAll(header, sizeof(header));
    std::string body(Cgkit::FrameLength(header), '\0');
    ReadAll(body.data(), body.size());
}

[[noreturn]] void WaitToBeEnded()
{
    for (;;)
        pause();
}

// Stops this process for `seconds`: a child of its own continues it then,
// and again until it runs (a continue may come before the stop on a loaded
// machine). The child ends with this process, should it be ended meanwhile.
void StopFor(int seconds)
{
    int running[2];
    if (pipe2(running, O_CLOEXEC) != 0)
        std::_Exit(EXIT_FAILURE);
    const pid_t stopped = getpid();
    const pid_t helper = fork();
    if (helper < 0)
        std::_Exit(EXIT_FAILURE);
    if (helper == 0)
    {
        // Not the socket's holder: its end is this process's alone.
        close(STDIN_FILENO);
        close(running[1]);
        pollfd told = {running[0], POLLIN, 0};
        if (poll(&told, 1, seconds * 1000) != 0)
            std::_Exit(EXIT_SUCCESS);
        do
            kill(stopped, SIGCONT);
        while (poll(&told, 1, 100) == 0);
        std::_Exit(EXIT_SUCCESS);
    }
    close(running[0]);
    raise(SIGSTOP);
    close(running[1]);
    waitpid(helper, nullptr, 0);
}

[[noreturn]] void RunRealProgram(char** argv)
{
    argv[0] = const_cast<char*>(PLINTH_CG_COMPILER);
    execv(PLINTH_CG_COMPILER, argv);
    std::perror("cgkit compiler stand-in: exec");
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int, char** argv)
{
    const char* setting = std::getenv("CGKIT_STAND_IN");
    const std::string mode = setting != nullptr ? setting : "";
    const std::string::size_type colon = mode.find(':');
    const std::string name = mode.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : mode.substr(colon + 1);

    if (name == "exit-at-once")
        return 1;
    if (name == "garbage")
    {
        Write("HTTP/1.1 200 OK\r\n");
        WaitToBeEnded();
    }
    if (name == "silent")
        WaitToBeEnded();
    if (name == "unprivileged")
    {
        if (!value.empty())
        {
            const rlim_t bytes = std::strtoull(value.c_str(), nullptr, 10);
            const rlimit limit = {bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return EXIT_FAILURE;
        }
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            return EXIT_FAILURE;
        RunRealProgram(argv);
    }
    if (name == "noisy")
    {
        const std::string line(99, '.');
        for (std::size_t left = std::strtoull(value.c_str(), nullptr, 10); left > 0;)
        {
            const std::size_t size = std::min(left, line.size() + 1);
            if (write(STDERR_FILENO, (line.substr(0, size - 1) + "\n").data(), size) <= 0)
                break;
            left -= size;
        }
        RunRealProgram(argv);
    }
    if (name == "killed-then-stopped" || name == "hung-then-stopped")
    {
        const std::string::size_type second = value.find(':');
        const std::string file =
            value.substr(second == std::string::npos ? value.size() : second + 1);
        if (access(file.c_str(), F_OK) == 0)
        {
            StopFor(std::atoi(value.c_str()));
            RunRealProgram(argv);
        }
        const int marker = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (marker < 0)
            return EXIT_FAILURE;
        close(marker);
        if (name == "hung-then-stopped")
            WaitToBeEnded();
        SayReady();
        ReadRequest();
        raise(SIGKILL);
    }
    const bool once = name == "killed-once" || name == "stopped-once" ||
                      name == "stopped-unready" || name == "hung-once" || name == "hung-unready" ||
                      (name == "killed-unready" && !value.empty());
    if (once)
    {
        if (access(value.c_str(), F_OK) == 0)
            RunRealProgram(argv);
        const int marker = open(value.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (marker < 0)
            return EXIT_FAILURE;
        close(marker);
    }
    if (name == "killed-unready")
        raise(SIGKILL);
    if (name == "stopped-unready")
        raise(SIGSTOP);
    if (name == "hung-unready")
        WaitToBeEnded();

    SayReady();
    ReadRequest();
    if (name == "past-bound")
    {
        WriteFrameHeader(0xFFFFFFFFu);
        WaitToBeEnded();
    }
    if (name == "cut-body")
    {
        WriteFrameHeader(1000);
        Write("0123456789");
        return EXIT_SUCCESS;
    }
    if (name == "close-and-stay")
    {
        close(STDIN_FILENO);
        WaitToBeEnded();
    }
    if (name == "abort")
        std::abort();
    if (name == "terminated")
        raise(SIGTERM);
    if (name == "killed-once")
        raise(SIGKILL);
    if (name == "stopped-once")
        raise(SIGSTOP);
    // hung-once, silent-compile
    WaitToBeEnded();
}
