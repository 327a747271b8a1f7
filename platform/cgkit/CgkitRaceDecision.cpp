#include "platform/cgkit/CgkitRaceDecision.h"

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

}  // namespace Cgkit
