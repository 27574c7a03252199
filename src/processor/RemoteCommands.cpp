/*
 * Carries foot controller values from the audio thread to the amp's parameters. The slots are
 * atomics: fill overwrites a slot when a new message arrives, and take empties it in the same step
 * that reads it, so a poller sees the newest value once. The apply functions work on a Values
 * copy, where -1 means nothing was asked.
 */
#include "processor/RemoteCommands.h"

#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

#include <algorithm>

namespace dunmere
{
// The test for 0 or more keeps the -1 entries from matching a query of -1. Controller 80 gives
// slot 2, controller 7 gives -1.
int RemoteCommands::slotOfController (int controller) noexcept
{
    for (int slot = 0; slot < slotCount; ++slot)
        if (controllerOf[(size_t) slot] >= 0 && controllerOf[(size_t) slot] == controller)
            return slot;
    return -1;
}

RemoteCommands::RemoteCommands() noexcept
{
    for (auto& s : slots)
        s.store (-1);
}

void RemoteCommands::fill (bool programArrived, int program, const std::array<bool, 128>& arrived,
                           const std::array<std::atomic<std::int32_t>, 128>& controllers) noexcept
{
    if (programArrived)
        slots[engineEntry].store (program & 0x7F);
    for (int slot = switchSlot; slot < slotCount; ++slot)
    {
        const int cc = controllerOf[(size_t) slot];
        // The sign test must come first, since switchSlot has -1 here and would index outside the
        // tables.
        if (cc >= 0 && arrived[(size_t) cc])
            slots[(size_t) slot].store (controllers[(size_t) cc].load (std::memory_order_relaxed) & 0x7F);
    }
}

int RemoteCommands::take (int slot) noexcept
{
    // One atomic exchange reads and empties, so two callers can't both get the same command.
    return slot >= 0 && slot < slotCount ? slots[(size_t) slot].exchange (-1) : -1;
}

RemoteCommands::Values RemoteCommands::takeAll() noexcept
{
    Values values {};
    for (int i = 0; i < slotCount; ++i)
        values[(size_t) i] = take (i);
    return values;
}

int RemoteCommands::peek (int slot) const noexcept
{
    return slot >= 0 && slot < slotCount ? slots[(size_t) slot].load() : -1;
}

float remoteToneValue (int v) noexcept
{
    // Two straight lines meet at 64, because 0..127 has no exact middle: 32 gives 0.25, 64 gives
    // 0.5 and 127 gives 1.
    const float u = v > 64 ? (float) (v - 64) * 0.5f / 63.0f + 0.5f : (float) v * 0.5f / 64.0f;
    return std::clamp (u, 0.0f, 1.0f);
}

void applyRemoteSettings (AmpProcessor& amp, const RemoteCommands::Values& values)
{
    auto setNormalised = [&amp] (const juce::String& id, float u) {
        if (auto* p = amp.findParameter (id))
            p->setValueNotifyingHost (std::clamp (u, 0.0f, 1.0f));
    };
    using R = RemoteCommands;
    if (values[R::highPassOn] != -1)
        setNormalised ("cab_hpf_on", values[R::highPassOn] >= 64 ? 1.0f : 0.0f);
    if (values[R::lowPassOn] != -1)
        setNormalised ("cab_lpf_on", values[R::lowPassOn] >= 64 ? 1.0f : 0.0f);
    if (values[R::gain] != -1)
        setNormalised ("preamp_gain", (float) values[R::gain] / 127.0f);
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    // Gain and filters are already set by now; the tone slots need a channel's knob names.
    if (engine == nullptr)
        return;
    const int channel = engine->currentChannel();
    const auto names = engine->channels().knobNames (channel);
    // Keys go in order over the whole list, so a "Middle" anywhere wins over an earlier "Mid".
    auto find = [&names] (std::initializer_list<const char*> keys) {
        for (auto* key : keys)
            for (int j = 0; j < names.size(); ++j)
                if (names[j].contains (key))
                    return j;
        return -1;
    };
    // Same order as the bass, middle and treble slots, which the loop reaches as R::bass + k.
    const std::array<int, 3> found { find ({ "Bass" }), find ({ "Middle", "Mid" }), find ({ "Treble" }) };
    for (int k = 0; k < 3; ++k)
    {
        const int v = values[(size_t) (R::bass + k)];
        if (v != -1 && found[(size_t) k] >= 0)
            setNormalised (engine->channels().measurementId (channel, found[(size_t) k]), remoteToneValue (v));
    }
}

void applyRemoteCommands (AmpProcessor& amp, const RemoteCommands::Values& values)
{
    // Runs before the settings, which ask for the current channel afterwards. An entry past the
    // last row is dropped.
    if (const int entry = values[RemoteCommands::engineEntry]; entry != -1)
        if (auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine()); engine != nullptr && entry < engine->channels().rows())
            engine->selectChannel (entry);
    // Skips slot 0, so a channel change alone opens no "Remote" undo step.
    if (std::all_of (values.begin() + 1, values.end(), [] (int v) { return v == -1; }))
        return;
    auto& workspace = amp.getWorkspace();
    workspace.beginNamedAction ("Remote");
    applyRemoteSettings (amp, values);
    workspace.closeNamedAction();
}
} // namespace dunmere
