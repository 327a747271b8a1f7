// A limit on the size of files the process writes, while the object lives: a
// write past it runs out of room part-way, as on a full disk (SIGXFSZ is
// ignored meanwhile, so the write fails with EFBIG instead of ending the
// process).
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace PlinthTest
{

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit reduced = m_previous;
        reduced.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &reduced);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous;
    sighandler_t m_previousHandler;
};

}  // namespace PlinthTest
