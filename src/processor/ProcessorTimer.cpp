/*
 * Runs the processor's periodic work. A tick settles the workspace, runs the restore step, engine
 * sync and pump unless a restore is in progress, then takes over the amplifier's snapshot and
 * serves the tuner. The tuner's settings are synced before the analysis, which reads the reference
 * they set. The readout, the strobe's locked note and the verdict on the strings live in members,
 * so each tick builds on the one before.
 */
#include "processor/AmpProcessor.h"

#include "appkit/SettingsStore.h"

#include <cmath>

namespace dunmere
{
namespace
{
constexpr int strobeMode = 1, analysisMode = 2, analysisAllMode = 3;
constexpr float closeCents = 10.0f; // a string this near its target counts as tuned

double referenceOf (int setting) { return setting > 0 ? (double) setting : 440.0; }
} // namespace

void AmpProcessor::timerCallback()
{
    // Held for the whole tick. pump() takes the same lock again on this thread, so pumpLock has to
    // be a recursive mutex.
    const std::scoped_lock oneAtATime (pumpLock);
    if (tickClient != nullptr)
        tickClient->tick();
    workspace.settle();
    // A restore handed in on another thread has set its parameter values but waits for this
    // thread: until it is applied, nothing may read those values against the tree they replace.
    const bool restoring = restoreDepth.load() > 0;
    // Read once, so that the device names further down follow the same answer even if the depth
    // changes during the tick.
    if (! restoring)
    {
        // Each input is noted as its reader is about to read it; an offline block waits for
        // the tick that took in what the host sent.
        timerTakesChannel();
        restoreStep();
        if (engine != nullptr)
            engine->sync();
        timerTakesInputs();
        pump();
        timerTookInputs();
    }
    // The amplifier's snapshot is taken over, so that the chain may write the next one.
    if (analyzerSnapshot.pending.load (std::memory_order_acquire))
    {
        ampSnapshot = analyzerSnapshot.samples;
        ++ampSnapshotsTaken;
        // Cleared only after the copy, with release order: a writer that sees the flag down cannot
        // overwrite samples still being read here.
        analyzerSnapshot.pending.store (false, std::memory_order_release);
    }
    refreshCountedLoads();
    syncTunerSettings();
    runTunerAnalysis();
    if (! restoring)
        publishDeviceNames();
    refreshStateCache (false);
}

void AmpProcessor::syncTunerSettings()
{
    const auto facts = kitFacts (*product);
    const int reference = corvanel::appkit::tunerReferenceHz (facts);
    const int index = std::clamp (corvanel::appkit::tunerTuningRef (facts), 0,
                                  (int) corvanel::appkit::tuningTable.size() - 1);
    const auto& preset = corvanel::appkit::tuningTable[(size_t) index];
    const double wanted = referenceOf (reference);
    // configure() runs only when the preset or the reference changes, not on every tick.
    if (tunerPresetInUse == preset.label && tunerReference == wanted)
        return;
    tunerPresetInUse = preset.label;
    tunerStringCount = std::clamp (preset.strings, 1, 6);
    tunerReference = wanted;
    tunerAnalysis.configure (preset.id, tunerReference);
}

void AmpProcessor::runTunerAnalysis()
{
    const int mode = corvanel::appkit::tunerDisplayRef (kitFacts (*product));
    // With no editor open or the tuner stage off, no pitch is estimated. The strobe is marked for
    // a reset, so that it starts afresh when next shown.
    if (getActiveEditor() == nullptr || ! isStageEnabled (stageTuner))
    {
        strobeResetPending = true;
        strobeActive = mode == strobeMode;
        analysisShown = mode == analysisMode;
    }
    else
    {
        const double rate = sampleRate;
        if (rate > 0.0 && rate != tunerRate)
        {
            // Prepared lazily here, never by prepareToPlay.
            tunerRate = rate;
            tunerAnalysis.strobeFor (rate);
            tunerReadout.clear();
            strobeResetPending = true;
        }
        const double lowest = std::clamp (product->lowestNoteHz, 20.0, 400.0);
        const int threshold = corvanel::appkit::tunerFloorDb (kitFacts (*product));
        const auto t = tunerClock ? tunerClock() : juce::Time::getMillisecondCounter();

        float frequency = 0.0f, level = -1.0f;
        // Until samples have arrived the readout is given frequency 0 and level -1, a level no
        // measurement below can produce.
        if (tunerFifo.written() > 0)
        {
            frequency = tunerAnalysis.estimatePitch (tunerFifo, rate, lowest, threshold).frequency;
            const auto& window = tunerAnalysis.lastWindow();
            // The newest 100 ms of the window, 4800 samples at 48 kHz, or the whole window if it
            // is shorter.
            const int n = std::clamp ((int) std::lround (rate * 100.0 / 1000.0), 1, (int) window.size());
            double sum = 0.0, squares = 0.0;
            for (size_t i = window.size() - (size_t) n; i < window.size(); ++i)
            {
                sum += window[i];
                squares += (double) window[i] * window[i];
            }
            const double mean = sum / n;
            // RMS about the mean, so a constant offset does not count as level: samples all at 0.5
            // give 0.25 - 0.25 = 0. Rounding can push the difference just below zero, which the
            // square root must not see.
            level = (float) std::sqrt (std::max (0.0, squares / n - mean * mean));
        }
        tunerReadout.update (t, frequency, level, (float) tunerReference);

        if (mode == strobeMode)
        {
            runStrobe (rate, tunerReference, threshold);
        }
        else if (mode == analysisMode || mode == analysisAllMode)
        {
            tunerAnalysis.run (tunerFifo, rate, threshold);
            analysisShown = true;
            if (mode == analysisAllMode)
            {
                const auto& result = tunerAnalysis.published();
                const int strings = std::clamp ((int) result.stringCount, 0, 6);
                int tuned = 0, tracked = 0;
                std::uint64_t set = 0;
                for (int s = 0; s < strings; ++s)
                {
                    const auto& record = result.strings[s];
                    if (record.state == dsp::PolyStringRecord::none)
                        continue;
                    ++tracked;
                    // One bit per tracked string: strings 0 and 2 give 1 + 4 = 5.
                    set |= std::uint64_t { 1 } << s;
                    if (record.state == dsp::PolyStringRecord::measured && std::abs (record.cents) <= closeCents)
                        ++tuned;
                }
                if (tracked > 0)
                {
                    // A new set of tracked strings is judged afresh. While the set stays the same,
                    // a good verdict is kept even if a string drifts off again. At least two
                    // strings must be within closeCents, and a tick that tracks none leaves the
                    // verdict alone.
                    if (! stringsEvaluated || set != tunedStringSet)
                        stringsTuned = tuned > 1;
                    else
                        stringsTuned = stringsTuned || tuned > 1;
                    stringsEvaluated = true;
                    tunedStringSet = set;
                }
            }
            return; // the tick ends with the names and the state cache
        }
        else
        {
            analysisShown = false;
        }
    }

    if (tunerResetPending)
    {
        tunerAnalysis.reset();
        tunerResetPending = false;
    }
}

void AmpProcessor::runStrobe (double rate, double reference, int thresholdDb)
{
    auto& strobe = tunerAnalysis.strobeFor (rate);
    strobe.setFloorDb (thresholdDb);
    strobeActive = true;
    if (strobeResetPending)
    {
        strobe.reset();
        strobeResetPending = false;
    }
    const float shown = tunerReadout.shownFrequency();
    if (shown <= 0.0f)
    {
        strobe.clearFilters(); // unlocked until a note shows
    }
    else
    {
        int note = dsp::noteAndCents (shown, (float) reference).note;
        if (strobeNote >= 0)
        {
            // Note 69 sounds at the reference. The locked note is kept within 65 cents, so a pitch
            // wavering between two notes does not make the strobe jump. Locked to 69 at 440 Hz,
            // 450 Hz is about 39 cents away and stays; 460 Hz is about 77 away and takes the new
            // note.
            const double locked = std::pow (2.0, (strobeNote - 69) / 12.0) * reference;
            if (1200.0 * std::abs (std::log2 (shown / locked)) <= 65.0)
                note = strobeNote;
        }
        if (note != strobeNote || reference != strobeReference)
        {
            strobeNote = note;
            strobeReference = reference;
            strobe.retune (note, reference);
        }
    }
    strobe.drain (tunerFifo);
}
} // namespace dunmere
