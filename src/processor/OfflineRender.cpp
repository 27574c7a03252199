#include "processor/AmpProcessor.h"

#include <bit>
#include <chrono>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (what its plug-in message threads run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace dunmere
{
namespace
{
std::uint32_t bitsOf (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? std::bit_cast<std::uint32_t> (value->load (std::memory_order_relaxed)) : 0u;
}
} // namespace

void AmpProcessor::cacheTimerInputs()
{
    // What the channel engine and the pump read on each tick: a host's change of one of these
    // is heard only once a tick has taken it in. The channel comes first, as the engine reads
    // it before the pump reads the rest.
    std::size_t n = 0;
    const auto add = [this, &n] (const juce::String& id) {
        if (auto* value = raw (id); value != nullptr && n < maxTimerInputs)
            timerInputs[n++] = value;
    };
    add (product->createEngine != nullptr ? channelSpec().channelParam : juce::String());
    n = 1;
    add (ampPrefix + "_device");
    add (selectId (ampPrefix, 1));
    add (selectId (ampPrefix, 2));
    add (ampPrefix + "_eq_mode");
    add (ampPrefix + "_smooth");
    add ("preamp_gain");
    add ("preamp_boost");
    for (int k = 0; k < 6; ++k)
        add (measureId (k));
    add ("cab_ir");
    for (const char* id : { "cab_hpf_on", "cab_hpf_hz", "cab_hpf_slope", "cab_lpf_on", "cab_lpf_hz", "cab_lpf_slope",
                            "cab_trim_on", "cab_trim", "cab_phase" })
        add (id);
    for (std::size_t i = 0; i < maxTimerInputs; ++i)
        timerSeen[i].store (bitsOf (timerInputs[i]));
}

bool AmpProcessor::timerSees (std::size_t i) noexcept
{
    const auto now = bitsOf (timerInputs[i]);
    return timerSeen[i].exchange (now) != now;
}

void AmpProcessor::timerTakesChannel() noexcept
{
    timerTaking.store (true);
    if (timerSees (0))
        timerInputChanges.fetch_add (1);
}

void AmpProcessor::timerTakesInputs() noexcept
{
    bool changed = false;
    for (std::size_t i = 1; i < maxTimerInputs; ++i)
        changed = timerSees (i) || changed;
    if (changed)
        timerInputChanges.fetch_add (1);
}

void AmpProcessor::timerTookInputs() noexcept { timerTaking.store (false); }

bool AmpProcessor::timerHasTakenInputs() const noexcept
{
    if (timerTaking.load())
        return false;
    for (std::size_t i = 0; i < maxTimerInputs; ++i)
        if (timerSeen[i].load() != bitsOf (timerInputs[i]))
            return false;
    return true;
}

bool AmpProcessor::backgroundLoadsSettled() const noexcept
{
    if (pendingCabWork.load (std::memory_order_acquire) > 0)
        return false;
    if (! isStageEnabled (stageAmp))
        return true;
    const auto& player = capturedBlock.rigPlayer();
    if (player.lastLoadFailure() != 0)
        return true; // nothing more will land
    const auto& lanes = player.slotState();
    for (int k = 0; k < 2; ++k)
    {
        const auto wanted = player.wantedId (k);
        if (wanted == 0 || wanted == lanes.heldIds[k])
            continue; // nothing wanted, or a capture that failed to load: nothing will land
        if (lanes.loadedIds[k] != wanted || lanes.pending[k])
            return false;
        // A parked slot holds what is wanted; the player wakes it, on this thread, when the
        // blend needs it again.
        if (! lanes.idle[k] && lanes.playedSamples[k] < lanes.warmupSamples[k])
            return false;
    }
    return true;
}

void AmpProcessor::waitForBackgroundLoads()
{
    // Offline only: a block must not play before the timer has taken in what the host sent,
    // and the captures and cabinets that a real-time playback would hear have landed. Silence
    // through the amplifier stage alone lets the player ask for its loads and take them in, as
    // it does while a session plays; the other stages hear nothing of it.
    if (timerHasTakenInputs() && backgroundLoadsSettled())
        return;
    // A host that holds the message thread while it bounces would make every block wait in
    // vain: after a wait that ran out, blocks wait again only once a tick took in new values.
    if (offlineWaitGaveUp && timerInputChanges.load() == gaveUpAtChange)
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();
    const int n = juce::jmax (1, juce::jmin (scratchBuffer.getNumSamples(), 512));
    const int channels = juce::jlimit (1, 2, scratchBuffer.getNumChannels());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    bool settled = false, fed = false;
    int settledSamples = 0;
    // A little more silence once everything has landed: the player's short fades and smoothing
    // finish, as they have long finished in a session that played on.
    const int settleTail = (int) (0.05 * sampleRate);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const bool taken = timerHasTakenInputs();
        if (taken && ! settled && backgroundLoadsSettled())
        {
            settled = true;
            // Nothing had to land: the block plays as it comes, with nothing put before it.
            if (! fed)
                break;
        }
        if (settled && settledSamples >= settleTail)
            break;
        if (taken && isStageEnabled (stageAmp))
        {
            scratchBuffer.clear();
            juce::AudioBuffer<float> view (scratchBuffer.getArrayOfWritePointers(), channels, n);
            capturedBlock.process (view);
            fed = true;
        }
        if (settled)
        {
            settledSamples += n;
            continue;
        }
        if (onMessageThread)
        {
            // Nobody else runs this thread's loop while the host waits for the block.
            timerCallback();
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    offlineWaitGaveUp = ! settled;
    gaveUpAtChange = timerInputChanges.load();
    scratchBuffer.clear();
}
} // namespace dunmere
