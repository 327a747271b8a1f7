#include "platform/cgkit/CgkitRaceDecision.h"

#include <algorithm>

namespace Cgkit
{

void Count(PartEnd end, RaceCounts& counts)
{
    if (end == PartEnd::FromOutside)
        ++counts.outsideEnds;
    else if (end == PartEnd::Stalled)
        ++counts.stalls;
}

namespace
{

// Tries are used up by either kind of end; the same bound holds whatever
// asks for another process.
bool MayGiveAnother(const RaceCounts& counts)
{
    const bool triesSpent =
        counts.stalls >= kTriesAfterStalls || counts.outsideEnds >= kTriesAfterOutsideEnds;
    return counts.given < kMostProcessesForOneCompile && !triesSpent;
}

}  // namespace

LookEnd AfterLook(WatchVerdict verdict, bool saidReady, bool checksStart)
{
    switch (verdict)
    {
        case WatchVerdict::Progressing:
        case WatchVerdict::Held:
            return {};
        case WatchVerdict::Stalled:
            if (!saidReady && checksStart)
                return {true, PartEnd::OwnCause, true};
            return {true, PartEnd::Stalled, false};
        case WatchVerdict::OverBudget:
            return {true, PartEnd::OwnCause, true};
        case WatchVerdict::Unseen:
            // Past the start's check a process not seen is held, however
            // long it takes to say it is ready: a stop or a loaded machine
            // looks the same.
            if (!saidReady && checksStart)
                return {true, PartEnd::OwnCause, true};
            return {};
    }
    return {};
}

RaceMove AfterPartEnd(PartEnd end, const RaceCounts& before)
{
    RaceCounts counts = before;
    Count(end, counts);
    const bool othersLeft = counts.running > 0;
    switch (end)
    {
        case PartEnd::OwnCause:
            return RaceMove::End;
        case PartEnd::Unhad:
            return othersLeft ? RaceMove::GoOn : RaceMove::End;
        case PartEnd::Starved:
            if (othersLeft)
                return RaceMove::GoOn;
            return counts.compiles && counts.othersInGame ? RaceMove::AwaitProcess : RaceMove::End;
        case PartEnd::Gone:
        case PartEnd::FromOutside:
        case PartEnd::Stalled:
            // The end just counted may be the one that spends the tries. A
            // kept process found gone counts toward no try, but it was
            // given, and counts toward the processes of one compile.
            if (othersLeft)
                return RaceMove::GoOn;
            return MayGiveAnother(counts) ? RaceMove::AddProcess : RaceMove::End;
    }
    return RaceMove::End;
}

bool AddBesideHeld(bool allHeld, bool waited, const RaceCounts& counts)
{
    return allHeld && waited && counts.running < kMostProcessesAtOnce && MayGiveAnother(counts);
}

std::string AllTries(const std::vector<FailedTry>& tries, const char* between)
{
    std::vector<const std::string*> inProcesses;
    for (const FailedTry& each : tries)
    {
        if (each.hadProcess)
            inProcesses.push_back(&each.cause);
    }
    std::string text;
    if (!inProcesses.empty())
    {
        const std::string& first = *inProcesses.front();
        const std::string& last = *inProcesses.back();
        const std::size_t count = inProcesses.size();
        const bool alike = std::all_of(inProcesses.begin(), inProcesses.end(),
                                       [&](const std::string* cause) { return *cause == first; });
        if (count == 1)
            text = first;
        else if (alike && count == 2)
            text = first + ", twice (the second time in a new compile process)";
        else if (alike)
            text = first + ", " + std::to_string(count) +
                   " times (each time after the first in a new compile process)";
        else if (count == 2)
            text = first + "; tried again in a new compile process" + between + last;
        else
            text = first + "; tried " + std::to_string(count - 1) +
                   " more times, each in a new compile process, the last" + between + last;
    }
    if (tries.empty() || tries.back().hadProcess)
        return text;
    if (text.empty())
        return tries.back().cause;
    return text + "; no other compile process could be had" + between + tries.back().cause;
}

}  // namespace Cgkit
