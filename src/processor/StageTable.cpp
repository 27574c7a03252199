/*
 * Lists the stages of the render chain in one constant table and decides, from the product's
 * record, which of them a product carries.
 */
#include "processor/StageTable.h"

#include "processor/Product.h"

namespace dunmere
{
// Rows follow the Stage enum, so a Stage value indexes its own row and both must change together.
// AMP takes load slots 7 and 8, so later rows sit one slot above their index: CHORUS is row 8 with
// slot 9.
const std::array<StageRow, numStages> stageTable { {
    { "IN", nullptr, noLoadSlot, noLoadSlot, nullptr },
    { "TUNER", "tuner_on", 1, noLoadSlot, nullptr },
    { "GATE", "gate_on", 2, noLoadSlot, nullptr },
    { "COMP", "comp_on", 3, noLoadSlot, "comp_present" },
    { "OCTAVE", "octave_on", 4, noLoadSlot, "octave_present" },
    { "ENVELOPE", "filter_on", 5, noLoadSlot, "filter_present" },
    { "DRIVE", "drive_on", 6, noLoadSlot, "drive_present" },
    { "AMP", "preamp_on", 7, 8, nullptr },
    { "CHORUS", "chorus_on", 9, noLoadSlot, "chorus_present" },
    { "PHASER", "phaser_on", 10, noLoadSlot, nullptr },
    { "DELAY", "delay_on", 11, noLoadSlot, "delay_present" },
    { "REVERB", "reverb_on", 12, noLoadSlot, "reverb_present" },
    { "CAB IR", "cab_on", 13, noLoadSlot, nullptr },
    { "LIMIT", "limiter_on", 14, noLoadSlot, nullptr },
    { "OUT", nullptr, 15, noLoadSlot, nullptr },
} };

bool isStagePresent (const Product& product, int stage)
{
    if (stage < 0 || stage >= numStages)
        return false;
    // A bass product is decided here alone; its has-flags are not consulted.
    if (product.isBass())
        return stage != stageDrive && stage != stagePhaser;
    switch (stage)
    {
        case stageEnvelope:
        case stageChorus: return false;
        case stageComp: return product.hasComp;
        case stageOctave: return product.hasOctave;
        case stageDrive: return product.hasDrive;
        case stagePhaser: return product.hasPhaser;
        default: return true;
    }
}
} // namespace dunmere
