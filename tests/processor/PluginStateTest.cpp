#include "ProcessorTestKit.h"

#include "processor/StateFormat.h"

#include <gtest/gtest.h>

#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using dunmere::AmpProcessor;

void pumpMessages()
{
    for (int i = 0; i < 20; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}

juce::MemoryBlock stateOf (AmpProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void setPlain (AmpProcessor& p, const char* id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

float plainOf (AmpProcessor& p, const char* id) { return p.getParameterTree().getRawParameterValue (id)->load(); }

juce::MemoryBlock someIr (int seed)
{
    juce::MemoryBlock b (2000 + (size_t) seed);
    for (size_t i = 0; i < b.getSize(); ++i)
        b[i] = (char) ((i * 31 + (size_t) seed) & 0xff);
    return b;
}

// A processor with changed knobs, a stored register and a user IR referred to from two trees.
std::unique_ptr<AmpProcessor> busyProcessor()
{
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "in_trim", 5.0f);
    setPlain (*p, "gate_threshold", -50.0f);
    const auto key = p->getIrStore().intern (someIr (1));
    p->getParameterTree().state.setProperty ("cab_ir_user", key, nullptr);
    auto stored = p->getParameterTree().copyState();
    stored.setProperty ("cab_ir_user", key, nullptr);
    p->getWorkspace().storeRegister (2, stored, "B");
    return p;
}
} // namespace

TEST (PluginState, RoundTripIsByteEqualAcrossInstances)
{
    auto first = busyProcessor();
    const auto saved = stateOf (*first);
    juce::String error;
    const auto doc = dunmere::state::readContainer (saved.getData(), saved.getSize(), error);
    ASSERT_TRUE (doc.isValid()) << error;
    EXPECT_EQ (doc.getChildWithName ("EmbeddedIRs").getNumChildren(), 1); // two users, embedded once

    auto second = qvtest::makeAmpProcessor();
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (plainOf (*second, "in_trim"), 5.0f, 0.05f);
    EXPECT_TRUE (second->getWorkspace().registerTree (2).isValid());
    EXPECT_NE (second->getIrStore().find (dunmere::state::userIrNames (doc, "state")[0]), nullptr);
    EXPECT_TRUE (stateOf (*second) == saved);

    // Again after a change of sample rate.
    second->prepareToPlay (96000.0, 256);
    second->prepareToPlay (44100.0, 128);
    EXPECT_TRUE (stateOf (*second) == saved);
}

TEST (PluginState, RestoreFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto source = busyProcessor();
    const auto saved = stateOf (*source);
    auto target = qvtest::makeAmpProcessor();

    std::thread host ([&] { target->setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();
    EXPECT_TRUE (target->isRestoring());
    juce::MemoryBlock during;
    std::thread asker ([&] { target->getStateInformation (during); });
    asker.join();
    EXPECT_TRUE (during == saved); // the raw block while the restore is pending

    pumpMessages();
    EXPECT_FALSE (target->isRestoring());
    EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f);
    EXPECT_TRUE (stateOf (*target) == saved);

    // A processor gone before the posted restore arrives is left alone.
    auto doomed = qvtest::makeAmpProcessor();
    std::thread late ([&] { doomed->setStateInformation (saved.getData(), (int) saved.getSize()); });
    late.join();
    doomed.reset();
    pumpMessages();
}

TEST (PluginState, ABusyWorkspaceTakesTheStateOnceFree)
{
    auto source = busyProcessor();
    const auto saved = stateOf (*source);
    auto target = qvtest::makeAmpProcessor();
    bool handedIn = false;
    target->getWorkspace().onChanged = [&] {
        if (! handedIn)
        {
            handedIn = true;
            target->setStateInformation (saved.getData(), (int) saved.getSize());
        }
    };
    target->getWorkspace().storeRegister (1, target->getParameterTree().copyState().setProperty ("x", 1, nullptr), "");
    ASSERT_TRUE (handedIn);
    EXPECT_TRUE (target->isRestoring()); // waiting for the workspace, not dropped
    pumpMessages();
    EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f);
    EXPECT_FALSE (target->isRestoring());
}

TEST (PluginState, BadStatesAreRefusedAndTheCurrentOneKept)
{
    auto source = busyProcessor();
    const auto good = stateOf (*source);
    juce::String error;
    const auto doc = dunmere::state::readContainer (good.getData(), good.getSize(), error);

    auto withDoc = [] (juce::ValueTree d) { return dunmere::state::writeContainer (d); };
    auto bass = doc.createCopy();
    bass.setProperty ("chain", "bass", nullptr);
    auto manyIrs = doc.createCopy();
    auto embedded = manyIrs.getChildWithName ("EmbeddedIRs");
    for (int i = 0; i < 70; ++i)
        embedded.appendChild (juce::ValueTree ("IR").setProperty ("data", juce::var (someIr (i + 2)), nullptr), nullptr);
    auto hugeIr = doc.createCopy();
    hugeIr.getChildWithName ("EmbeddedIRs")
        .appendChild (juce::ValueTree ("IR").setProperty ("data", juce::var (juce::MemoryBlock (9 * 1024 * 1024)), nullptr),
                      nullptr);
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[1] = 'Q';
    juce::ValueTree emptyLive ("Workspace");
    emptyLive.appendChild (juce::ValueTree ("Live"), nullptr);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 3) },
        { "wrong magic", wrongMagic },
        { "another product kind", withDoc (bass) },
        { "too many embedded IRs", withDoc (manyIrs) },
        { "an embedded IR too large", withDoc (hugeIr) },
        { "an empty live tree", withDoc (emptyLive) },
        { "another kind of tree", withDoc (juce::ValueTree ("Preset")) },
    };
    auto target = qvtest::makeAmpProcessor();
    setPlain (*target, "in_trim", -3.0f);
    qvtest::settle (*target); // the channel's cabinet lands first
    const auto before = stateOf (*target);
    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        target->setStateInformation (block.getData(), (int) block.getSize());
        pumpMessages();
        EXPECT_FALSE (target->isRestoring());
        EXPECT_TRUE (target->lastStateError().isNotEmpty());
        EXPECT_NEAR (plainOf (*target, "in_trim"), -3.0f, 0.05f);
        EXPECT_TRUE (stateOf (*target) == before);
    }
    target->setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_TRUE (target->lastStateError().isEmpty());
}
