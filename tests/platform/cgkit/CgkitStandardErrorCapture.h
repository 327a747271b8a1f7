// What the program writes on its standard error while a capture lives: the
// descriptor points at a file of the capture's own, and back when it ends.
// The compile processes' notes reach a copy of the descriptor taken at their
// first start, so only the runtime's own lines are captured once a process
// was started.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace CgkitTest
{

class StandardErrorCapture
{
public:
    StandardErrorCapture() : m_file(std::tmpfile()), m_saved(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        if (m_file != nullptr && m_saved >= 0)
            dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0)
        {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
        }
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far.
    std::string text() const
    {
        std::fflush(stderr);
        std::string text;
        if (m_file == nullptr)
            return text;
        char buffer[4096];
        for (ssize_t count;
             (count = pread(fileno(m_file), buffer, sizeof(buffer), off_t(text.size()))) > 0;)
            text.append(buffer, std::size_t(count));
        return text;
    }

private:
    std::FILE* m_file;
    int m_saved;
};

}  // namespace CgkitTest
