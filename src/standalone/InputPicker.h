#pragma once

#include "standalone/InputSpec.h"
#include "standalone/StandaloneHolder.h"

#include "dsp/InputRouter.h"
#include "standalone/InputList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dunmere::standaloneInputs
{
// Decides which device inputs feed the processor in the standalone program: one input, two
// summed or a pair (first to the left amp, second to the right one), remembered per input
// device in the standalone settings ("inputOf <device>" and "inputOf <device> (STEREO)"). At
// most one exists per process; it lives until the framework's shutdown clean-up.
class Picker : public standalone::StandalonePluginHolder::InputPicker,
               public juce::DeletedAtShutdown,
               private juce::Timer
{
public:
    explicit Picker (standalone::StandalonePluginHolder&);
    ~Picker() override;

    static Picker* current() noexcept;

    void prepare (juce::AudioIODevice&) override;
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept override;

    int getNumInputs() const noexcept { return numInputs; }
    const InputSpec& getApplied() const noexcept { return applied; }
    const juce::String& getDeviceName() const noexcept { return deviceName; }
    std::uint64_t getActiveMask() const noexcept { return activeMask; }
    bool usesTwoAmps() const noexcept { return twoAmps; }
    const InputSpec& getOneAmpSpec() const noexcept { return oneAmpSpec; }
    const InputSpec& getTwoAmpSpec() const noexcept { return twoAmpSpec; }
    const dsp::InputRouter& getRouter() const noexcept { return router; }

    // Re-reads the device, its stored selections and the amp count, and hands a changed
    // selection to the router.
    void rebuild();
    // A click on device input i in the list.
    void clicked (int i, const juce::ModifierKeys&);
    // The meters' and the device's 30 Hz look.
    void tick();
    // Adds the input list and its hint to a menu (only while there are inputs).
    void addTo (juce::PopupMenu&);

    static constexpr int listItemId = 0x7f000000, hintItemId = 0x7f000001;

private:
    void timerCallback() override { tick(); }
    void storeSpec (const juce::String& key, const InputSpec&);
    void enableInputs (std::uint64_t mask);
    juce::String readSetting (const juce::String& key) const;
    void writeSetting (const juce::String& key, const juce::String& value) const;

    dsp::InputRouter router;
    juce::String deviceName;
    int numInputs = 0;
    std::uint64_t activeMask = 0;
    InputSpec oneAmpSpec { InputSpec::single, 0, 0 };
    InputSpec twoAmpSpec { InputSpec::pair, 0, 1 };
    InputSpec applied { InputSpec::single, 0, 0 };
    bool twoAmps = false;
};

// The input picker of the current holder, made once (when a holder exists and no picker does).
Picker* ensureInputPicker();

// The meter value shown for device input i (linear amplitude; 0 outside 0..63).
float heldLevel (int i) noexcept;

// The look of the input list in the menu.
corvanel::appkit::InputListStyle inputListStyle();
} // namespace dunmere::standaloneInputs
