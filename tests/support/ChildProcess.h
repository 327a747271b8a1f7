// Runs one disabled test of the running test program in a child process, for
// tests of what happens at process exit (static destructors, exit handlers)
// under the sanitizers, whose reports fail the child.
#pragma once

namespace PlinthTest
{

// Runs "Suite.DISABLED_Name" (pass the full name) in a fresh copy of this test
// program and waits for it under a time limit; the child's exit status, or -1
// when it did not exit normally.
int RunDisabledTestInChildProcess(const char* fullTestName);

}  // namespace PlinthTest
