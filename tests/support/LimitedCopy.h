// Runs a fresh copy of the running test program, or another program, under a
// limit of tasks: the user's process limit (`ulimit -u`), which binds only a
// user the kernel does not exempt, so the copy runs as a user id nobody else
// runs as, outside or as root of a user namespace of its own; or a pids
// control group of its own, which binds every user. Making either needs root
// and, for the group, a pids hierarchy this process may write: where the copy
// cannot be made here, notMade() says why, for the test to report the row
// skipped.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace PlinthTest
{

struct CopyLimits
{
    enum class Who
    {
        Self,               // this process's user
        OwnUser,            // a user id of the copy's own
        UserNamespaceRoot,  // root of a user namespace, mapped to a user id of its own
    };
    Who who = Who::Self;
    // RLIMIT_NPROC, soft and hard; 0: as it is.
    rlim_t processLimit = 0;
    // The `pids.max` of a pids control group of the copy's own, made below
    // this process's; 0: none.
    unsigned groupLimit = 0;
    // Confined to two of the processors this process may use.
    bool twoProcessors = false;
    // Tasks of the copy's user, held while the copy lives, in a user
    // namespace the user made, where they run as another id (as a rootless
    // container's processes do): the kernel charges them to the user's
    // process limit, and /proc shows them under the id they run as. Needs a
    // user of the copy's own.
    unsigned tasksUnderMappedId = 0;
};

// This process's environment ("NAME=value" each) for a copy: the additions
// in place of the variables they name, and without the variables named in
// left out.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& additions,
                                         std::initializer_list<const char*> leftOut = {});

// Why a copy was not made (it ended with LimitedCopy::kNotMade): the last line
// of its output, where the step that failed is said.
std::string NotMadeCause(const std::string& output);

class LimitedCopy
{
public:
    // Makes the control group where the limits ask for one.
    explicit LimitedCopy(const CopyLimits& limits);
    // Lets the tasks held under a mapped id end, and waits for them. Ends
    // every process left in the control group and removes the group once
    // the kernel has let them go; a group that cannot be removed, or does
    // not empty within a time limit, fails the test, saying which and why.
    ~LimitedCopy();
    LimitedCopy(const LimitedCopy&) = delete;
    LimitedCopy& operator=(const LimitedCopy&) = delete;

    // Empty where the copy can be made here; otherwise why not.
    const std::string& notMade() const { return m_notMade; }
    // The control group's folder; empty without one.
    const std::string& group() const { return m_group; }

    struct End
    {
        // As waitpid gives it.
        int status = 0;
        // Its standard output and error.
        std::string output;
        // Exited with kNotMade: a step of the copy's making failed in the
        // child, which said which last.
        bool notMade = false;
    };
    // Runs "Suite.DISABLED_Name" (the full name) in the copy, with the
    // environment given ("NAME=value" each), and waits for it under the time
    // limit. A copy past it fails the test and is ended, with every process
    // in its control group where it has one; its status is then the kill's.
    End run(const char* fullTestName, const std::vector<std::string>& environment,
            std::chrono::seconds limit);

    // Starts a program under the copy's limits, as run() starts the test
    // program: program's path, its arguments (the first its name), its whole
    // environment ("NAME=value" each) and its working folder (empty: this
    // process's), its standard output and error on the descriptor output.
    // The tasks under a mapped id are held first. The process's id, or -1
    // where none could be made; the caller waits for it. A step of its
    // making that fails ends it with kNotMade, having said which on its
    // output.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, int output,
                const std::string& workingFolder = {});

    // The status of a copy that could not be made as asked.
    static constexpr int kNotMade = 125;

private:
    // Holds the tasks under a mapped id for user; empty, or why they could
    // not be held.
    std::string holdTasks(uid_t user);

    CopyLimits m_limits;
    std::string m_notMade;
    std::string m_group;
    // Each holder of tasks under a mapped id, and the pipe whose closing
    // lets its tasks end.
    struct Holder
    {
        pid_t process;
        int keep;
    };
    std::vector<Holder> m_holders;
};

}  // namespace PlinthTest
