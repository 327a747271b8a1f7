// Quest items: the broken beacons, hammers and sickles that the quests ask
// for. Templates and shapes already place some; this step tops each up to its
// target in the upper bands and counts the unobtainium.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "src/world/world_generator.h"

namespace world
{

// Attempts after which addQuestTiles gives up: far more than any generated
// world needs, which finds a cell in a few attempts.
constexpr uint32_t kMaxQuestTileAttempts = 1000000;

// The four quest bands as grid rows: the rows of the pre-alpha, pre-beta,
// pre-delta and pre-omega templates (templateBands). An item is sought in the
// first two, three or all four of them.
std::array<RowSpan, kTemplateBandCount> questBands(const MarsGenerator& generator);

// The cells of each quest item (broken beacons, hammers, sickles,
// unobtainium) in the rows of the four bands, from the row below the surface
// row down, as generateQuestItems left them.
using QuestItemCells = std::array<std::vector<CellPosition>, 4>;

// Counts each quest item in its bands and tops it up to its target. Returns
// where the items then lie.
QuestItemCells generateQuestItems(MarsGenerator& generator);

// After the facilities: they overwrite whole rows of the third band, and
// with them items counted there. Counts again and tops up by the same rules
// and with the same lines, printed only for an item below its target, so a
// world that lost nothing keeps its log and every draw. The cells the
// facilities wrote (facilityCells) stay as they left them: an attempt that
// falls on one starts again.
void restoreQuestItemsAfterFacilities(MarsGenerator& generator, const CellMarks& facilityCells);
// The same, given where the items lay before the facilities: only the cells
// the facilities wrote are read again, the other items are taken as they were,
// so every cell the facilities write must be marked in facilityCells.
void restoreQuestItemsAfterFacilities(MarsGenerator& generator, const CellMarks& facilityCells,
                                      const QuestItemCells& before);

}  // namespace world
