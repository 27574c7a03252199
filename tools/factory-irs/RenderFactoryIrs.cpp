// Renders the factory cabinet IR files with our own cabinet synthesiser, from the guitar
// cabinet definitions compiled into the program, into <factory folder>/IRs/<category>/<file>.
// Run by the build; the same definitions give the same files bit for bit.
//
//     qv_factory_irs <factory folder>

#include "cabir/CabDocuments.h"
#include "cabir/CabState.h"
#include "cabir/CabText.h"
#include "cabir/FactoryCabinets.h"
#include "cabir/PairRenderer.h"
#include "cabir/SynthWav.h"
#include "processor/FactoryIrs.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The cabinet definition each row of the factory IR table is rendered from. The second
// category is one 2x12 cabinet heard at ten placements, so its rows use 2x12 definitions.
constexpr std::array<const char*, dunmere::factoryIrCount> sources {
    "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars",
    "top12-04-4x12-moonbow", "top12-05-4x12-neptunes-arcs", "top12-07-1x12-tiktaalik",
    "top12-08-1x10-beagle-2", "top12-09-4x12-titan-lakes", "top12-10-4x12-kuiper-belt",
    "top12-11-4x12-quantum-leap", "top12-12-4x12-superstring", "blues-03-4x10-bayou",
    "blues-05-1x12-shuffle", "metal-01-4x12-anvil", "metal-05-4x12-doom",
    "punk-04-1x12-basement", "punk-09-4x10-sneer", "rock-01-4x12-stadium",
    "rock-04-1x12-pub", "rock-07-1x10-giant", "1x12-open",
    // Quorvela 2x12
    "2x12-closed", "2x12-half", "2x12-open", "2x12-vertical-closed", "2x12-vertical-half",
    "2x12-vertical-open", "blues-01-2x12-delta", "rock-05-2x12-highway",
    "top12-06-2x12-red-spot", "metal-04-2x12-vortex",
};

// Same length and rate as the processor's own cabinet renders.
constexpr size_t irLength = 16384;
constexpr double irRate = 48000.0;
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <factory folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path factory (argv[1]);
    cabir::synth::PairRenderer renderer;
    const auto& rows = dunmere::factoryIrTable();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto cab = cabir::cabFromText (cabir::resourceText (cabir::guitarKind, sources[i]));
        if (! cab)
        {
            std::fprintf (stderr, "factory IR %zu: definition %s does not load\n", i, sources[i]);
            return 1;
        }
        const auto state = cabir::stateOf (*cab);
        cabir::synth::PairParts parts;
        std::string why;
        if (! renderer.renderPair (parts, cabir::cabDocument (cabir::guitarKind), state, cabir::synth::buildPair (state),
                                   irLength, irRate, &why))
        {
            std::fprintf (stderr, "factory IR %zu (%s): %s\n", i, sources[i], why.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        cabir::synth::writeWav24 (bytes, parts);

        const auto folder = factory / "IRs" / rows[i].category;
        std::filesystem::create_directories (folder);
        std::ofstream out (folder / rows[i].file, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
        if (! out)
        {
            std::fprintf (stderr, "cannot write %s\n", (folder / rows[i].file).c_str());
            return 1;
        }
    }
    return 0;
}
