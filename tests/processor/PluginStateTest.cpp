/*
 * Checks that the amp processor's state comes through a save and a restore unchanged, on the
 * message thread and on other threads, and that a block it cannot accept leaves the running state
 * as it was. Many tests fill a source with busyProcessor, take its bytes with stateOf, hand them
 * to a fresh target and compare parameter values or whole blocks. A restore from another thread
 * reaches the parameter tree only once the message thread runs, so these tests choose exactly when
 * to pump messages. Where the starting point has to be at rest, qvtest::settle comes first.
 */
#include "ProcessorTestKit.h"

#include "processor/DataFolders.h"
#include "processor/StateFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace juce
{
// Internal to JUCE and not in its public headers, so it is declared here by hand; namespace, name
// and parameter must match JUCE's definition or the tests do not link. Called with true, it
// returns at once when no message waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using dunmere::AmpProcessor;

// Must be called on the message thread. It never sleeps, so it delivers what has been posted,
// including what the handlers post in turn, but does not wait for work still going on in another
// thread.
void pumpMessages()
{
    // The inner loop ends as soon as the queue reads empty; the further rounds catch messages that
    // arrive between passes.
    for (int i = 0; i < 20; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}

// Saves on the calling thread, which stands still for messages meanwhile; stateFromHostThread is
// the counterpart that keeps the message loop turning.
juce::MemoryBlock stateOf (AmpProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Takes the value in the parameter's own units, since setValueNotifyingHost wants 0 to 1. With an
// unknown id the assertion fails the test but leaves only this helper, so the caller runs on.
void setPlain (AmpProcessor& p, const char* id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Reads the parameter's atomic value rather than the value tree, so it can be ahead of the tree.
// The id must exist, as the pointer is used unchecked.
float plainOf (AmpProcessor& p, const char* id) { return p.getParameterTree().getRawParameterValue (id)->load(); }

// The seed sets both the length and the bytes, so two seeds never give equal contents. Seed 1
// gives 2001 bytes that begin 1, 32, 63.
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
    // The key stands for the bytes in the trees; the IR itself stays in the store until a save
    // embeds it.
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
    // The same bytes have to come out of a second instance, so nothing that differs from one
    // instance to the next may get into the block.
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
    // A new processor's store does not hold this IR, so finding it means that its bytes came out
    // of the block.
    EXPECT_NE (second->getIrStore().find (dunmere::state::userIrNames (doc, "state")[0]), nullptr);
    EXPECT_TRUE (stateOf (*second) == saved);

    // Again after a change of sample rate.
    second->prepareToPlay (96000.0, 256);
    // The detour through 96 kHz must leave no trace: a value that follows the sample rate has no
    // place in the saved bytes.
    second->prepareToPlay (44100.0, 128);
    EXPECT_TRUE (stateOf (*second) == saved);
}

namespace
{
// Skips an eight-byte header, whose second half is the length of the text in little-endian order.
// A block of eight bytes or fewer has no text and gives an empty string.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    return block.getSize() > 8 ? juce::String::fromUTF8 (bytes + 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4))
                               : juce::String();
}

// The reverse of xmlTextOf, for text that the processor would not write itself. The length
// includes the closing zero byte: ten bytes of text get the length 11 and make a block of 19
// bytes.
juce::MemoryBlock containerOf (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

// An embedded IR is written as the one attribute data="base64:<length-prefixed encoding>"; states
// of that form and of the older attribute "base64:data" both bring the IR back, and an encoding
// that does not hold together brings nothing back and harms nothing else.
TEST (PluginState, EmbeddedIrsAreWrittenAsOneDataAttributeAndBothFormsLoad)
{
    auto source = busyProcessor();
    const auto text = xmlTextOf (stateOf (*source));
    const auto encoded = someIr (1).toBase64Encoding();
    const auto written = "<IR data=\"base64:" + encoded + "\"/>";
    // Fatal on purpose: the replace further down changes nothing when it finds no match, and the
    // cases that expect no IR would then load the intact one.
    ASSERT_TRUE (text.contains (written)) << text.fromFirstOccurrenceOf ("<EmbeddedIRs", true, false).substring (0, 120);
    EXPECT_FALSE (text.contains ("base64:data"));
    // Interning the same bytes again is how the test learns their key; the lookups in the targets
    // rely on the key following from the content alone.
    const auto key = source->getIrStore().intern (someIr (1));

    // Each element takes the place of the written one in otherwise intact text. JUCE's encoding is
    // a byte count, a dot and characters of six bits each, so AAAA has room for three bytes,
    // whatever count stands before it.
    const struct
    {
        const char* name;
        juce::String element;
        bool imported;
    } cases[] = {
        { "this form", written, true },
        { "the older form", "<IR base64:data=\"" + encoded + "\"/>", true },
        { "a negative length", "<IR data=\"base64:-1.AAAA\"/>", false },
        { "a length beyond the text", "<IR data=\"base64:2000000000.AAAA\"/>", false },
        { "an older negative length", "<IR base64:data=\"-1.AAAA\"/>", false },
        { "an older length beyond the text", "<IR base64:data=\"2000000000.AAAA\"/>", false },
        { "no length", "<IR data=\"base64:AAAA\"/>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = qvtest::makeAmpProcessor();
        // Without this check a later hit could not be put down to the import.
        ASSERT_EQ (target->getIrStore().find (key), nullptr);
        const auto state = containerOf (text.replace (written, c.element));
        target->setStateInformation (state.getData(), (int) state.getSize());
        pumpMessages();
        EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f) << "the rest of the state is taken";
        EXPECT_EQ (target->getIrStore().find (key) != nullptr, c.imported);
    }
}

TEST (PluginState, RestoreFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto source = busyProcessor();
    const auto saved = stateOf (*source);
    auto target = qvtest::makeAmpProcessor();

    // Joined before any message runs, so the checks that follow see the time between handing the
    // state in and applying it.
    std::thread host ([&] { target->setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();
    EXPECT_TRUE (target->isRestoring());
    EXPECT_TRUE (stateOf (*target) == saved); // the raw block while the restore is pending

    pumpMessages();
    EXPECT_FALSE (target->isRestoring());
    EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f);
    EXPECT_TRUE (stateOf (*target) == saved);

    // A processor gone before the posted restore arrives is left alone.
    auto doomed = qvtest::makeAmpProcessor();
    std::thread late ([&] { doomed->setStateInformation (saved.getData(), (int) saved.getSize()); });
    late.join();
    // Destroyed between the posting and the delivery of its restore. There is no expectation to
    // fail here; the test passes by getting through the pump without touching the dead processor.
    doomed.reset();
    pumpMessages();
}

TEST (PluginState, ABusyWorkspaceTakesTheStateOnceFree)
{
    auto source = busyProcessor();
    const auto saved = stateOf (*source);
    auto target = qvtest::makeAmpProcessor();
    bool handedIn = false;
    // Hands the state in from inside the workspace's own notification, while the store that caused
    // it has not yet returned. Without the flag, every later change would hand it in again.
    target->getWorkspace().onChanged = [&] {
        if (! handedIn)
        {
            handedIn = true;
            target->setStateInformation (saved.getData(), (int) saved.getSize());
        }
    };
    // The store fires onChanged before it returns, which is the busy moment wanted here; the
    // assertion after it proves that the callback ran.
    target->getWorkspace().storeRegister (1, target->getParameterTree().copyState().setProperty ("x", 1, nullptr), "");
    ASSERT_TRUE (handedIn);
    EXPECT_TRUE (target->isRestoring()); // waiting for the workspace, not dropped
    pumpMessages();
    EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f);
    EXPECT_FALSE (target->isRestoring());
}

TEST (PluginState, BadStatesAreRefusedAndTheCurrentOneKept)
{
    // Each refused block must leave no restore pending, set an error and leave both the trim and
    // the saved bytes as they were.
    auto source = busyProcessor();
    const auto good = stateOf (*source);
    juce::String error;
    const auto doc = dunmere::state::readContainer (good.getData(), good.getSize(), error);

    auto withDoc = [] (juce::ValueTree d) { return dunmere::state::writeContainer (d); };
    // A ValueTree is a handle to shared data, so each variant starts from a deep copy; editing doc
    // directly would carry one case's damage into the next.
    auto bass = doc.createCopy();
    bass.setProperty ("chain", "bass", nullptr);
    auto manyIrs = doc.createCopy();
    auto embedded = manyIrs.getChildWithName ("EmbeddedIRs");
    // Seeds 2 to 71 give 70 different contents beside the one already embedded, so 71 IRs remain
    // even if equal ones were merged.
    for (int i = 0; i < 70; ++i)
        embedded.appendChild (juce::ValueTree ("IR").setProperty ("data", juce::var (someIr (i + 2)), nullptr), nullptr);
    // One more IR keeps the count at two, which leaves the size as the reason to refuse: 9 * 1024
    // * 1024 = 9437184 bytes.
    auto hugeIr = doc.createCopy();
    hugeIr.getChildWithName ("EmbeddedIRs")
        .appendChild (juce::ValueTree ("IR").setProperty ("data", juce::var (juce::MemoryBlock (9 * 1024 * 1024)), nullptr),
                      nullptr);
    // One of the four leading bytes changes, while the length and the text behind it stay as
    // saved.
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[1] = 'Q';
    // The root and its Live child have the right names, but there is no state tree inside to take.
    juce::ValueTree emptyLive ("Workspace");
    emptyLive.appendChild (juce::ValueTree ("Live"), nullptr);
    // A live tree or a register of another element type would become the live tree's type.
    auto foreignLive = doc.createCopy();
    {
        auto live = foreignLive.getChildWithName ("Live");
        auto moved = live.getChild (0).createCopy();
        live.removeAllChildren (nullptr);
        // A tree's type is fixed when it is made, so the content is copied into a new tree and the
        // type is all that differs from the good state.
        juce::ValueTree other ("Preset");
        other.copyPropertiesAndChildrenFrom (moved, nullptr);
        live.appendChild (other, nullptr);
    }
    auto foreignSnap = doc.createCopy();
    foreignSnap.getChildWithName ("Snaps").getChild (1).appendChild (juce::ValueTree ("Other"), nullptr);

    // The truncated block has to stay first, as the last check of the test takes it by index.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 3) },
        { "wrong magic", wrongMagic },
        { "another product kind", withDoc (bass) },
        { "too many embedded IRs", withDoc (manyIrs) },
        { "an embedded IR too large", withDoc (hugeIr) },
        { "an empty live tree", withDoc (emptyLive) },
        { "another kind of tree", withDoc (juce::ValueTree ("Preset")) },
        { "a live tree of another type", withDoc (foreignLive) },
        { "a register of another type", withDoc (foreignSnap) },
    };
    auto target = qvtest::makeAmpProcessor();
    // Differs from the 5 in the source's blocks, so a refused state that still let its trim
    // through would show.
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
    // The same target that refused all those blocks must still take a good one. takeState returns
    // the outcome, and the value is there without pumping.
    EXPECT_TRUE (target->takeState (good.getData(), (int) good.getSize()));
    EXPECT_TRUE (target->lastStateError().isEmpty());
    EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f);
    EXPECT_EQ (target->getParameterTree().state.getType().toString(), "state");
    EXPECT_FALSE (target->takeState (cases[0].second.getData(), (int) cases[0].second.getSize()));
}

namespace
{
// The value of a parameter in the live tree of a saved state.
float savedValue (const juce::MemoryBlock& block, const char* id)
{
    juce::String error;
    const auto doc = dunmere::state::readContainer (block.getData(), block.getSize(), error);
    // Live has the parameter tree as its first child, and the parameters are children of that. A
    // lookup in an invalid tree gives another invalid tree, so an unreadable block ends here
    // without a crash.
    const auto param = doc.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", id);
    // NaN is near no number, so a missing parameter fails the caller's comparison whatever value
    // it expects.
    return param.isValid() ? (float) param["value"] : std::nanf ("");
}

// A host's own thread asks for the state while the message thread runs its messages.
juce::MemoryBlock stateFromHostThread (AmpProcessor& p, const std::function<void()>& before = {})
{
    // Written by the host thread and read here only after the join, so the two never touch it at
    // once.
    juce::MemoryBlock block;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        // Runs on the host thread directly before the save, so edits made in it have had no timer
        // tick or pump of their own.
        if (before)
            before();
        p.getStateInformation (block);
        done = true;
    });
    // A plain join would hold the message thread still, and a save that waits for that thread
    // would never finish.
    while (! done)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
    host.join();
    return block;
}

// Joins without running messages, so on return the part left to the message thread is still
// pending. setStateInformation must therefore not wait for that thread, or the join hangs.
void restoreFromHostThread (AmpProcessor& p, const juce::MemoryBlock& block)
{
    std::thread host ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();
}
} // namespace

TEST (PluginState, EveryReplacementOfTheLiveTreeReachesTheCachedState)
{
    auto p = qvtest::makeAmpProcessor();
    qvtest::settle (*p);
    auto& ws = p->getWorkspace();
    // Edits a copy, so the live tree changes only through the path under test.
    const auto withTrim = [&] (float trim) {
        auto tree = p->getParameterTree().copyState();
        tree.getChildWithProperty ("id", "in_trim").setProperty ("value", trim, nullptr);
        return tree;
    };
    // The paths run in this order on one processor and build on each other: undo needs the store
    // before it, and redo needs the undo.
    const std::pair<const char*, std::function<void()>> paths[] = {
        { "a store into the active register", [&] { ws.storeRegister (ws.active(), withTrim (4.0f), "Store"); } },
        { "undo", [&] { ASSERT_TRUE (ws.undo()); } },
        { "redo", [&] { ASSERT_TRUE (ws.redo()); } },
        { "the workspace's apply of a register", [&] {
             ws.storeRegister (1, withTrim (-6.0f), "B");
             ws.switchTo (1);
         } },
    };
    // The store brings 4, undo goes back to the 0 that the processor started with, redo returns to
    // 4, and the switch to register 1 brings its -6.
    const float expected[] = { 4.0f, 0.0f, 4.0f, -6.0f };
    for (size_t i = 0; i < std::size (paths); ++i)
    {
        SCOPED_TRACE (paths[i].first);
        paths[i].second();
        // The ticks are called by hand, as no messages run here. The cache is read after twelve of
        // them, so the test does not depend on one being enough.
        for (int tick = 0; tick < 12; ++tick)
            p->timerCallback();
        EXPECT_NEAR (savedValue (p->cachedState(), "in_trim"), expected[i], 0.01f);
    }
}

TEST (PluginState, ASaveFromAHostThreadHoldsTheEditsMadeJustBefore)
{
    auto p = qvtest::makeAmpProcessor();
    qvtest::settle (*p);
    // JUCE's parameter tree passes parameter changes on to its value tree with a delay, so a save
    // that took the bare tree could miss an edit made just before it.
    auto* trim = p->findParameter ("in_trim");
    auto* bypass = p->getBypassParameter();
    // The second round turns both values around, trim 3 with bypass on and then -7.5 with bypass
    // off, so a block left over from the first would be noticed.
    for (const float value : { 3.0f, -7.5f })
    {
        const auto block = stateFromHostThread (*p, [&] {
            trim->setValueNotifyingHost (trim->convertTo0to1 (value));
            bypass->setValueNotifyingHost (value > 0.0f ? 1.0f : 0.0f);
        });
        EXPECT_NEAR (savedValue (block, "in_trim"), value, 0.01f);
        juce::String error;
        const auto doc = dunmere::state::readContainer (block.getData(), block.getSize(), error);
        // Bypass is a property of the document's root, not one of the parameters in the live tree.
        EXPECT_EQ ((int) doc["bypass"], value > 0.0f ? 1 : 0);
    }
}

TEST (PluginState, ARestoreFromAHostThreadIsInForceWhenItReturns)
{
    auto source = busyProcessor();
    qvtest::settle (*source);
    setPlain (*source, "preamp_gain", 8.5f);
    setPlain (*source, "reverb_mix", 55.0f);
    source->getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto saved = stateOf (*source);

    auto target = qvtest::makeAmpProcessor();
    qvtest::settle (*target);
    // On return the parameters must already have their new values, although the tree has not been
    // replaced yet.
    restoreFromHostThread (*target, saved);
    ASSERT_TRUE (target->isRestoring()) << "the tree waits for the message thread";
    // Compares the normalised values exactly, without tolerance. A parameter that is not a
    // RangedAudioParameter is taken to be the bypass.
    const auto expectSourceValues = [&] {
        for (auto* param : source->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto id = ranged != nullptr ? ranged->getParameterID() : juce::String ("bypass");
            auto* other = id == "bypass" ? target->getBypassParameter() : target->findParameter (id);
            ASSERT_NE (other, nullptr) << id;
            EXPECT_EQ (other->getValue(), param->getValue()) << id;
        }
    };
    expectSourceValues();
    // A timer tick before the message thread applies the tree moves nothing.
    target->timerCallback();
    expectSourceValues();
    qvtest::settle (*target);
    EXPECT_FALSE (target->isRestoring());
    expectSourceValues();
    EXPECT_TRUE (target->getBypassParameter()->getValue() > 0.5f);
}

TEST (PluginState, RestoredBytesStayWhileARebuildWasUnderWay)
{
    // The save in progress must return the restored block, not the state it had begun to build
    // from the values before it.
    auto source = busyProcessor();
    const auto saved = stateOf (*source);
    auto target = qvtest::makeAmpProcessor();
    qvtest::settle (*target);

    // The host's restore arrives on its own thread while the message thread is in the middle
    // of building the cache.
    struct Intruder final : juce::ValueTree::Listener
    {
        std::function<void()> once;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            // Emptied before the call, so changes that arrive during the restore do not start it
            // again; the empty function later shows that it ran.
            if (auto f = std::exchange (once, nullptr))
                f();
        }
    } intruder;
    target->getParameterTree().state.addListener (&intruder);
    intruder.once = [&] { restoreFromHostThread (*target, saved); };
    setPlain (*target, "out_trim", -3.0f); // reaches the tree while the state is built
    EXPECT_TRUE (stateOf (*target) == saved);
    ASSERT_EQ (intruder.once, nullptr) << "the restore came in during the build";
    // The tree keeps a plain pointer to the listener, which is destroyed before target is, so it
    // has to be taken off here.
    target->getParameterTree().state.removeListener (&intruder);
    pumpMessages();
    EXPECT_NEAR (plainOf (*target, "in_trim"), 5.0f, 0.05f);
}

TEST (PluginState, HostThreadsRestoreWhileTheMessageThreadReplacesTheTree)
{
    auto source = busyProcessor();
    const auto saved = stateOf (*source);
    auto target = qvtest::makeAmpProcessor();
    auto& ws = target->getWorkspace();
    // Copied before the thread starts, so the loop stores one fixed tree and never reads the live
    // one for it.
    const auto tree = target->getParameterTree().copyState();
    std::atomic<bool> done { false };
    // Fifty restores race with stores into the active register. Which one wins is open, so no
    // value is checked: both loops have to end and no restore may stay pending.
    std::thread host ([&] {
        for (int i = 0; i < 50; ++i)
            target->setStateInformation (saved.getData(), (int) saved.getSize());
        done = true;
    });
    while (! done)
    {
        ws.storeRegister (ws.active(), tree, "Again");
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }
    host.join();
    pumpMessages();
    EXPECT_FALSE (target->isRestoring());
}

TEST (PluginState, AWholeRoundTripBetweenHostThreadsPlaysTheSameCabinet)
{
    auto source = qvtest::makeAmpProcessor();
    qvtest::settle (*source);
    const auto file = source->userIrFolder().getChildFile ("Round Trip.wav");
    const auto ir = qvtest::wavBytes (qvtest::decayingIr (0.25));
    ASSERT_TRUE (file.replaceWithData (ir.getData(), ir.getSize()));
    ASSERT_TRUE (source->useUserIrFile (file).wasOk());
    setPlain (*source, "preamp_gain", 6.5f);
    qvtest::settle (*source);
    // The mix changes on the host thread right before the save, so the block must contain an edit
    // that the settled source did not have.
    const auto block = stateFromHostThread (*source, [&] {
        auto* mix = source->findParameter ("delay_mix");
        mix->setValueNotifyingHost (mix->convertTo0to1 (35.0f));
    });
    file.deleteFile(); // the state carries the IR itself

    auto target = qvtest::makeAmpProcessor();
    qvtest::settle (*target);
    restoreFromHostThread (*target, block);
    qvtest::settle (*target);
    target->timerCallback(); // the tick that puts the cabinet in play
    EXPECT_EQ (target->getCabIrSourceId(), source->getCabIrSourceId());
    EXPECT_TRUE (target->getCabIrSourceId().startsWith ("user:"));
    // The source id is a prefix, a colon and the store's key, so what follows the colon finds the
    // bytes.
    const auto played = target->getIrStore().find (target->getCabIrSourceId().fromFirstOccurrenceOf (":", false, false));
    ASSERT_NE (played, nullptr);
    EXPECT_EQ (*played, ir);
    for (auto* param : source->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const auto id = ranged->getParameterID();
            auto* other = id == "bypass" ? target->getBypassParameter() : target->findParameter (id);
            ASSERT_NE (other, nullptr) << id;
            // Compared as displayed text, so differences too small to be shown do not count.
            EXPECT_EQ (other->getCurrentValueAsText(), ranged->getCurrentValueAsText()) << id;
        }
    EXPECT_TRUE (stateFromHostThread (*target) == stateFromHostThread (*source));
}

TEST (PluginState, ASaveWithinATickOfACabinetChoiceKeepsThatChoice)
{
    dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent"));
    const std::unique_ptr<void, void (*) (void*)> restoreRoots (nullptr, [] (void*) { dunmere::overrideFactoryRoots ({}, {}); });
    auto source = qvtest::makeAmpProcessor();
    qvtest::settle (*source);
    const auto file = juce::File::createTempFile (".wav");
    const auto ir = qvtest::wavBytes (qvtest::decayingIr (0.2));
    ASSERT_TRUE (file.replaceWithData (ir.getData(), ir.getSize()));
    ASSERT_TRUE (source->useUserIrFile (file).wasOk());
    qvtest::settle (*source);
    ASSERT_TRUE (source->getCabIrSourceId().startsWith ("user:"));

    setPlain (*source, "cab_ir", 25.0f); // a factory choice drops the user's file
    // Taken with no tick or pump after the choice, so the save has to see the factory cabinet
    // although the user's IR was in play a moment ago.
    const auto saved = stateOf (*source);
    // With the file gone, the target cannot find the user's cabinet on disk either.
    file.deleteFile();
    EXPECT_EQ (source->getCabIrSourceId(), "factory:25");

    auto target = qvtest::makeAmpProcessor();
    target->setStateInformation (saved.getData(), (int) saved.getSize());
    qvtest::settle (*target);
    target->timerCallback();
    EXPECT_EQ (target->getCabIrSourceId(), "factory:25");
}
