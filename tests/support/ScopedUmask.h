// The process's umask set while the object lives; the mask it had before
// comes back afterwards. The mask is process-wide, so a test sets it only
// while no other thread of the test program runs: the guard fails the test
// when one does, since a file that thread creates meanwhile would get the
// test's mask.
#pragma once

#include <sys/types.h>

namespace PlinthTest
{

class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

}  // namespace PlinthTest
