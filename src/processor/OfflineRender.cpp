#include "processor/AmpProcessor.h"

#include <chrono>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (what its plug-in message threads run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace dunmere
{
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
        if (wanted == 0)
            continue;
        const bool warm = ! lanes.idle[k] && lanes.playedSamples[k] >= lanes.warmupSamples[k];
        if (lanes.loadedIds[k] != wanted || lanes.pending[k] || ! warm)
            return false;
    }
    return true;
}

void AmpProcessor::waitForBackgroundLoads()
{
    // Offline only: a bounce must not start before the captures and cabinets that a real-time
    // playback would hear have landed. Silence through the amplifier stage alone lets the player
    // ask for its loads and take them in, as it does while a session plays; the other stages
    // hear nothing of it.
    if (offlineWaitGaveUp || backgroundLoadsSettled())
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();
    const int n = juce::jmax (1, juce::jmin (scratchBuffer.getNumSamples(), 512));
    const int channels = juce::jlimit (1, 2, scratchBuffer.getNumChannels());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    int settledSamples = -1;
    // A little more silence once everything has landed: the player's short fades and smoothing
    // finish, as they have long finished in a session that played on.
    const int settleTail = (int) (0.05 * sampleRate);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (settledSamples < 0 && backgroundLoadsSettled())
            settledSamples = 0;
        if (settledSamples >= settleTail)
            break;
        if (isStageEnabled (stageAmp))
        {
            scratchBuffer.clear();
            juce::AudioBuffer<float> view (scratchBuffer.getArrayOfWritePointers(), channels, n);
            capturedBlock.process (view);
        }
        if (settledSamples >= 0)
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
    // A host that holds the message thread while it bounces would make every block wait in
    // vain: after one wait that ran out, the render goes on without waiting until the next
    // preparation.
    offlineWaitGaveUp = settledSamples < 0;
    scratchBuffer.clear();
}
} // namespace dunmere
