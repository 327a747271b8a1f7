// A debugger at its prompt, for the compile process tests: the tracer
// program (CgkitTracer.cpp, PLINTH_CGKIT_TRACER) holds every thread of a
// process stopped from a process of its own, as a developer's debugger
// does, until it is let go.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace CgkitTest
{

class Tracer
{
public:
    // Holds every thread of the process; held() says whether it could
    // within the limit.
    explicit Tracer(pid_t traced, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return;
        if (pipe2(output, O_CLOEXEC) != 0)
        {
            close(input[0]);
            close(input[1]);
            return;
        }
        std::string pid = std::to_string(traced);
        char program[] = PLINTH_CGKIT_TRACER;
        char* const arguments[] = {program, pid.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (posix_spawn(&m_pid, program, &actions, nullptr, arguments, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        // Its word once every thread is held; its end or the limit, else.
        std::string said;
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && said.find('\n') == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            pollfd entry = {output[0], POLLIN, 0};
            char buffer[64];
            ssize_t count = 0;
            if (left.count() <= 0 || poll(&entry, 1, int(left.count())) <= 0 ||
                (count = read(output[0], buffer, sizeof(buffer))) <= 0)
                break;
            said.append(buffer, std::size_t(count));
        }
        close(output[0]);
        m_held = said == "held\n";
    }

    ~Tracer() { letGo(); }
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    bool held() const { return m_held; }

    // Lets the process go on (or, ended meanwhile, reach its parent), and
    // waits for the tracer's end.
    void letGo()
    {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
        if (m_pid > 0)
        {
            if (!m_held)
                kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_held = false;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    bool m_held = false;
};

}  // namespace CgkitTest
