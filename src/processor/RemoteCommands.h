#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace dunmere
{
class AmpProcessor;

// What a MIDI foot controller asks of the amp: eight slots the audio thread fills from the
// program and controller tables, taken once each (exchange against -1) by whoever polls: the
// console while one is open, else the processor's own timer.
class RemoteCommands
{
public:
    enum Slot
    {
        engineEntry,
        switchSlot,
        highPassOn,
        lowPassOn,
        gain,
        bass,
        middle,
        treble,
        slotCount
    };
    using Values = std::array<int, slotCount>;

    // The controller that fills each slot: a common expression pedal number for the gain, the
    // general-purpose knobs for the tone and the general-purpose switches for the two filters.
    // The product's switch does nothing, so no controller is given to it.
    static constexpr std::array<int, slotCount> controllerOf { -1, -1, 80, 81, 11, 16, 17, 18 };
    // The slot a controller fills, -1 for none.
    static int slotOfController (int controller) noexcept;

    RemoteCommands() noexcept;

    // Audio thread, after a block's MIDI was recorded: the program (when one arrived) picks the
    // engine entry; each controller that arrived fills its slot with its value. A message that
    // repeats the last value counts again: a footswitch pressed twice is two commands.
    void fill (bool programArrived, int program, const std::array<bool, 128>& arrived,
               const std::array<std::atomic<std::int32_t>, 128>& controllers) noexcept;

    // Any thread: what a slot holds, left empty (-1).
    int take (int slot) noexcept;
    Values takeAll() noexcept;
    int peek (int slot) const noexcept;

    // A console polls from its construction to its destruction; while none does, the processor's
    // timer takes the slots itself.
    void pollerOpened() noexcept { pollers.fetch_add (1); }
    void pollerClosed() noexcept { pollers.fetch_sub (1); }
    bool polledElsewhere() const noexcept { return pollers.load() > 0; }

private:
    std::array<std::atomic<std::int32_t>, slotCount> slots;
    std::atomic<int> pollers { 0 };
};

// A tone slot's value 0..127 as a normalised knob value: 64 is the middle, 0 and 127 the ends.
float remoteToneValue (int value) noexcept;
// Slots 2 to 7 (the two filters, the gain, then bass, middle and treble of the current channel:
// its first tone control whose name holds "Bass", "Middle" (else "Mid") or "Treble") onto the
// processor's parameters. An empty slot, a missing parameter or control changes nothing. The
// caller frames it as one undo step.
void applyRemoteSettings (AmpProcessor&, const RemoteCommands::Values&);
// The processor's own poll while no console is open: slot 0 picks the channel, the rest follows
// as one undo step.
void applyRemoteCommands (AmpProcessor&, const RemoteCommands::Values&);
} // namespace dunmere
