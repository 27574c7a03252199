// The factory rows as the product sees them, the cabinet pieces the editor asks for, and a
// processor that stays usable when a construction step throws.
#include "ProcessorTestKit.h"
#include "TempFolder.h"

#include "processor/CabRequests.h"
#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace dunmere;

namespace
{
// A factory folder of its own (the row cache is per folder) listing the given rows, with files
// for those in `present`.
struct FactoryShelf
{
    TempFolder temp;
    juce::File factory = temp.root.getChildFile ("prefix/bin/Factory");

    FactoryShelf (std::initializer_list<int> listed, std::initializer_list<int> present)
    {
        juce::String sets = "# rows\n";
        for (int row : listed)
            sets << "IRs/" << factoryIrTable()[(size_t) row].category << "/" << factoryIrTable()[(size_t) row].file << "\n";
        factory.getChildFile ("sets/QuorvelaAmp.txt").create();
        factory.getChildFile ("sets/QuorvelaAmp.txt").replaceWithText (sets);
        for (int row : present)
            write (row);
        overrideFactoryRoots (temp.root.getChildFile ("prefix/bin"), temp.root.getChildFile ("share"));
    }
    ~FactoryShelf() { overrideFactoryRoots ({}, {}); }

    void write (int row) const
    {
        const auto bytes = qvtest::wavBytes (qvtest::decayingIr (0.05 + 0.001 * row));
        const auto file = factoryIrFile (factory, row);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
};

std::unique_ptr<ProductEngine> throwingEngine (AmpProcessor&)
{
    throw std::runtime_error ("no engine today");
}
} // namespace

TEST (FactoryIrView, EdgeRowsUnlistedRowsAndTheOtherKind)
{
    const FactoryShelf shelf ({ 0, 5, 29, 30 }, { 0, 29, 30 });
    const auto guitar = quorvelaProduct();
    const auto bass = qvtest::variantOf ("QuorvelaAmp", 1, true, false, false, false);
    const auto& table = factoryIrTable();

    const struct
    {
        int index;
        int row; // the row whose file the view names; -1 none
        bool bytes, available;
    } cases[] = {
        { -1, 0, true, true },   // before the table: the first row
        { 40, 30, true, true },  // past it: the last row
        { 5, 5, false, true },   // listed, file missing: named without bytes
        { 10, 29, true, true },  // not listed: the default row plays
        { 29, 29, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto view = loadFactoryIr (guitar, c.index);
        ASSERT_NE (view.file, nullptr);
        EXPECT_STREQ (view.file, table[(size_t) c.row].file);
        EXPECT_EQ (view.hasBytes(), c.bytes);
        EXPECT_EQ (view.available, c.available);
    }
    EXPECT_EQ (loadFactoryIr (bass, 0).file, nullptr) << "a guitar row on a bass product";
    EXPECT_EQ (loadFactoryIr (bass, 10).file, nullptr) << "and no fall-back of the other kind";

    for (const auto& [index, fits] : { std::pair { 0, true }, { 30, true }, { 31, false }, { -1, false } })
        EXPECT_EQ (factoryRowFits (guitar, index), fits) << index;
    EXPECT_FALSE (factoryRowFits (bass, 0));
}

TEST (FactoryIrView, ARowInstalledAfterTheFirstReadPlaysInTheNextProcessor)
{
    const FactoryShelf shelf ({ 29 }, {});
    auto product = quorvelaProduct();
    product.createEngine = nullptr; // the factory choice alone picks the cabinet
    EXPECT_FALSE (loadFactoryIr (product, 29).hasBytes());
    {
        AmpProcessor before (product);
        EXPECT_EQ (before.cabSource().missing, "11-red-giant.wav");
        EXPECT_TRUE (before.missingFileText().contains ("11-red-giant.wav"));
    }
    shelf.write (29);
    AmpProcessor after (product);
    EXPECT_EQ (after.cabSource().missing, "");
    EXPECT_TRUE (loadFactoryIr (product, 29).hasBytes());
    EXPECT_GT (after.getCabIrSequence(), 0u) << "the row was loaded into the cabinet";
}

TEST (CabPieces, HostDescriptionAndTheCabinetTheEditorShows)
{
    auto processor = qvtest::makeAmpProcessor();
    ASSERT_NE (processor, nullptr);
    // The tests run the processor as no known wrapper: the CLAP layer's case.
    EXPECT_EQ (processor->hostDescription(), "Quorvela Amp  CLAP in processor_tests");

    const auto defaults = processor->cabStateFor (AmpProcessor::CabSource {});
    EXPECT_EQ (defaults.micA.model, "u87");
    EXPECT_DOUBLE_EQ (defaults.micA.x, -0.3);
    EXPECT_DOUBLE_EQ (defaults.micB.distance, 0.25);
    EXPECT_DOUBLE_EQ (defaults.blend, 0.5);
    EXPECT_TRUE (defaults.align);
    EXPECT_DOUBLE_EQ (defaults.eq.bells[2].hz, 3500.0);

    cabir::Cab drawn = defaults;
    drawn.box = "2x12-open";
    drawn.blend = 0.25;
    AmpProcessor::CabSource source;
    source.entry = std::make_shared<const juce::MemoryBlock> (16, true);
    source.from = cabText (drawn);
    EXPECT_EQ (processor->cabStateFor (source), drawn);
    source.from = "not a cabinet";
    EXPECT_EQ (processor->cabStateFor (source), cabir::Cab {}) << "an origin that does not parse";
}

TEST (CabPieces, AThrowingConstructionStepLeavesAUsableProcessor)
{
    auto product = quorvelaProduct();
    product.createEngine = throwingEngine;
    std::unique_ptr<AmpProcessor> processor;
    EXPECT_NO_THROW (processor = std::make_unique<AmpProcessor> (product));
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getEngine(), nullptr);
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    EXPECT_NO_THROW (processor->processBlock (buffer, midi));
}
