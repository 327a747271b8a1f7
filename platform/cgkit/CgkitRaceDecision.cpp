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

bool TriesSpent(const RaceCounts& counts)
{
    return counts.stalls >= kTriesAfterStalls || counts.outsideEnds >= kTriesAfterOutsideEnds;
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
        case PartEnd::Gone:
            // Counted nowhere: the kept process was never this race's work.
            return othersLeft ? RaceMove::GoOn : RaceMove::AddProcess;
        case PartEnd::Unhad:
            return othersLeft ? RaceMove::GoOn : RaceMove::End;
        case PartEnd::Starved:
            if (othersLeft)
                return RaceMove::GoOn;
            return counts.compiles && counts.othersInGame ? RaceMove::AwaitProcess : RaceMove::End;
        case PartEnd::FromOutside:
        case PartEnd::Stalled:
            if (othersLeft)
                return RaceMove::GoOn;
            // The try that just failed is the one counted: another is made
            // while this kind of end has tries left.
            if (end == PartEnd::FromOutside ? counts.outsideEnds < kTriesAfterOutsideEnds
                                            : counts.stalls < kTriesAfterStalls)
            {
                if (counts.given < kMostProcessesForOneCompile)
                    return RaceMove::AddProcess;
            }
            return RaceMove::End;
    }
    return RaceMove::End;
}

bool AddBesideHeld(bool allHeld, bool waited, const RaceCounts& counts)
{
    return allHeld && waited && counts.running < kMostProcessesAtOnce &&
           counts.given < kMostProcessesForOneCompile && !TriesSpent(counts);
}

}  // namespace Cgkit
