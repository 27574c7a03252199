/*
 * Turns the stored selection of the current input device into a route word for the router, and
 * holds the peaks that the menu's meters show. A 30 Hz timer drives it: a tick takes the router's
 * peaks and then calls rebuild, which looks at the device and the amp state again and passes on a
 * changed selection. A click edits and stores the selection in force, then goes through the same
 * rebuild. The menu list keeps no pointer to the picker; its callbacks look up the current one,
 * which the constructor sets and the destructor clears.
 */
#include "standalone/InputPicker.h"

#include "processor/AmpProcessor.h"

#include <array>
#include <cmath>

namespace dunmere::standaloneInputs
{
namespace
{
using standalone::StandalonePluginHolder;

Picker*& currentPicker()
{
    static Picker* picker = nullptr;
    return picker;
}

std::array<float, maxDeviceInputs>& heldLevels()
{
    static std::array<float, maxDeviceInputs> levels {};
    return levels;
}

// Channels from 64 up are dropped, as the mask has one bit per input. Inputs 0 and 2 give binary
// 101.
std::uint64_t maskOf (const juce::BigInteger& bits)
{
    std::uint64_t mask = 0;
    for (int i = 0; i < maxDeviceInputs; ++i)
        if (bits[i])
            mask |= std::uint64_t { 1 } << i;
    return mask;
}

std::uint64_t lowBits (int count)
{
    // Shifting a 64-bit value by 64 is undefined, so a full count gets all ones directly; a count
    // of 3 gives binary 111.
    return count >= maxDeviceInputs ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << count) - 1;
}

AmpProcessor* ampOf (StandalonePluginHolder* holder)
{
    return holder != nullptr ? dynamic_cast<AmpProcessor*> (holder->processor.get()) : nullptr;
}

// A list in a menu item: clicks in it leave the menu open.
class ListItem : public juce::PopupMenu::CustomComponent
{
public:
    explicit ListItem (std::unique_ptr<corvanel::appkit::InputList> l) : juce::PopupMenu::CustomComponent (false), list (std::move (l))
    {
        addAndMakeVisible (*list);
    }
    // The menu asks for the size before it lays the item out, so the list must already have its
    // own size by then.
    void getIdealSize (int& w, int& h) override
    {
        w = list->getWidth();
        h = list->getHeight();
    }
    void resized() override { list->setTopLeftPosition (0, 0); }

private:
    std::unique_ptr<corvanel::appkit::InputList> list;
};
} // namespace

Picker* Picker::current() noexcept { return currentPicker(); }

float heldLevel (int i) noexcept { return i >= 0 && i < maxDeviceInputs ? heldLevels()[(size_t) i] : 0.0f; }

Picker* ensureInputPicker()
{
    // The constructor registers the new picker as the current one, so the pointer from new is not
    // kept here; DeletedAtShutdown deletes it. Without a holder the result is null.
    if (currentPicker() == nullptr)
        if (auto* holder = StandalonePluginHolder::getInstance())
            new Picker (*holder);
    return currentPicker();
}

corvanel::appkit::InputListStyle inputListStyle()
{
    corvanel::appkit::InputListStyle s;
    s.background = juce::Colour (0xff111119);
    s.title = juce::Colour (0xff6f6b86);
    s.text = juce::Colour (0xffa6a2bd);
    s.accent = juce::Colour (0xffff8a3d);
    s.selectedFill = juce::Colour (0xff15151f);
    s.meterTrack = juce::Colour (0xff050509);
    s.meterFill = juce::Colour (0xff9778ff);
    s.meterHot = juce::Colour (0xffff8a3d);
    s.floorDb = -60.0f;
    s.hotDb = -3.0f;
    s.fontHeight = 13.0f;
    return s;
}

Picker::Picker (StandalonePluginHolder& holder)
{
    currentPicker() = this;
    // The route is worked out before the holder is given the picker, so that process does not
    // start on a route that has not been looked at yet.
    rebuild();
    holder.setInputPicker (this);
    startTimerHz (30);
}

Picker::~Picker()
{
    stopTimer();
    // The holder may be gone by now or may have another picker, so it is looked up afresh and
    // cleared only if it still points here.
    if (auto* holder = StandalonePluginHolder::getInstance())
        if (holder->getInputPicker() == this)
            holder->setInputPicker (nullptr);
    if (currentPicker() == this)
        currentPicker() = nullptr;
}

void Picker::prepare (juce::AudioIODevice& device)
{
    router.prepare (device.getCurrentSampleRate(), maskOf (device.getActiveInputChannels()));
}

void Picker::process (const float* const* inputs, int count, float* const* outputs, int numOutputs, int numSamples) noexcept
{
    router.process (inputs, count, outputs, numOutputs, numSamples);
}

// Gives an empty string when there is no holder or no settings file. parseInputSpec rejects that,
// so callers fall back to their defaults.
juce::String Picker::readSetting (const juce::String& key) const
{
    if (auto* holder = StandalonePluginHolder::getInstance())
        if (holder->settings != nullptr)
            return holder->settings->getValue (key);
    return {};
}

void Picker::writeSetting (const juce::String& key, const juce::String& value) const
{
    if (auto* holder = StandalonePluginHolder::getInstance())
        if (holder->settings != nullptr)
            holder->settings->setValue (key, value);
}

void Picker::storeSpec (const juce::String& key, const InputSpec& spec) { writeSetting ("inputOf " + key, formatInputSpec (spec)); }

// Adds inputs to the open device and never removes one. It does nothing when they are all active,
// which spares the device a new setup on each click. activeMask stays as it was; the callers read
// it again from the device afterwards.
void Picker::enableInputs (std::uint64_t mask)
{
    auto* holder = StandalonePluginHolder::getInstance();
    if (holder == nullptr || (mask & ~activeMask) == 0)
        return;
    auto setup = holder->deviceManager.getAudioDeviceSetup();
    // With the default channels in use, the device manager would ignore the inputChannels set
    // below.
    setup.useDefaultInputChannels = false;
    for (int i = 0; i < numInputs; ++i)
        if ((mask >> i) & 1u)
            setup.inputChannels.setBit (i);
    holder->deviceManager.setAudioDeviceSetup (setup, true);
    holder->saveAudioDeviceState();
}

void Picker::rebuild()
{
    auto* holder = StandalonePluginHolder::getInstance();
    auto* device = holder != nullptr ? holder->deviceManager.getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
    {
        // The device name and the selections stay, so the same device coming back needs no new
        // read of the settings.
        numInputs = 0;
        return;
    }
    const auto name = holder->deviceManager.getAudioDeviceSetup().inputDeviceName;
    numInputs = juce::jmin (maxDeviceInputs, device->getInputChannelNames().size());
    activeMask = maskOf (device->getActiveInputChannels());

    auto* amp = ampOf (holder);
    if (name != deviceName)
    {
        deviceName = name;
        InputSpec stored;
        if (! parseInputSpec (readSetting ("inputOf " + name), stored))
        {
            // The defaults come from the inputs enabled so far, before enableInputs turns on the
            // rest. With inputs 2 and 3 active and choice 2 this stores "3+4"; in the other order
            // it would be "1+2".
            const auto defaults = defaultSpecs (activeMask, amp != nullptr ? amp->getInputMode() : 0);
            storeSpec (name, defaults.oneAmp);
            storeSpec (name + " (STEREO)", defaults.twoAmp);
            enableInputs (lowBits (numInputs));
            if (auto* d = holder->deviceManager.getCurrentAudioDevice())
                activeMask = maskOf (d->getActiveInputChannels());
        }
        // Read back even just after storing, so that a new and a known device take the same path;
        // the fallback covers missing settings and unreadable text.
        if (! parseInputSpec (readSetting ("inputOf " + name), oneAmpSpec))
            oneAmpSpec = { InputSpec::single, 0, 0 };
        if (! parseInputSpec (readSetting ("inputOf " + name + " (STEREO)"), twoAmpSpec))
            twoAmpSpec = { InputSpec::pair, 0, 1 };
    }

    twoAmps = false;
    if (amp != nullptr)
    {
        int stereo = 0;
        if (auto* p = amp->findParameter ("stereo_mode"))
            stereo = (int) std::lround (p->convertFrom0to1 (p->getValue()));
        twoAmps = amp->getTotalNumInputChannels() < 2 || (! amp->getProduct().isBass() && stereo == 1);
    }

    // The fallback for disabled inputs goes to the router but not into the stored selection, which
    // returns once its inputs are enabled again.
    const auto spec = effectiveSpec (twoAmps ? twoAmpSpec : oneAmpSpec, activeMask);
    const auto word = routeWordOf (spec);
    // The word is compared too, because applied starts as a valid selection and so cannot show by
    // itself that the router has it.
    if (spec.sameAs (applied) && router.getRouteWord() == word)
        return;
    applied = spec;
    router.setRouteWord (word);
}

void Picker::clicked (int i, const juce::ModifierKeys& mods)
{
    if (i < 0 || i >= numInputs)
        return;
    // The input is enabled and the mask read again first, so that the selection below is judged
    // against what the device really turned on.
    enableInputs (std::uint64_t { 1 } << i);
    if (auto* holder = StandalonePluginHolder::getInstance())
        if (auto* d = holder->deviceManager.getCurrentAudioDevice())
            activeMask = maskOf (d->getActiveInputChannels());
    auto& inForce = twoAmps ? twoAmpSpec : oneAmpSpec;
    // The click builds on the effective selection, the one the list shows, and not on a stored one
    // whose inputs may be disabled.
    const auto e = effectiveSpec (inForce, activeMask);
    inForce = clickedSpec (e, i, mods.isShiftDown(), twoAmps);
    storeSpec (twoAmps ? deviceName + " (STEREO)" : deviceName, inForce);
    rebuild();
}

void Picker::tick()
{
    auto& levels = heldLevels();
    // A peak shows at once and then falls by 15 % a tick: 1.0 becomes 0.85, then 0.72, and drops
    // below 0.01 after 29 ticks, about a second.
    for (int i = 0; i < numInputs; ++i)
        levels[(size_t) i] = juce::jmax (levels[(size_t) i] * 0.85f, router.takePeak (i));
    rebuild();
}

void Picker::addTo (juce::PopupMenu& menu)
{
    corvanel::appkit::InputList::Callbacks callbacks;
    // These callbacks capture nothing, so a menu still open after the picker is deleted finds null
    // instead of a dangling pointer.
    callbacks.isSelected = [] (int i) {
        auto* p = Picker::current();
        if (p == nullptr)
            return false;
        const auto& a = p->getApplied();
        // The mode test matters because a single selection keeps 0 in second: without it, input 0
        // would light up beside any single input.
        return i == a.first || (a.mode != InputSpec::single && i == a.second);
    };
    callbacks.badge = [] (int i) {
        auto* p = Picker::current();
        return p != nullptr ? badgeOf (p->getApplied(), i) : juce::String();
    };
    callbacks.level = [] (int i) { return heldLevel (i); };
    callbacks.clicked = [] (int i, const juce::ModifierKeys& mods) {
        if (auto* p = Picker::current())
            p->clicked (i, mods);
    };
    auto list = std::make_unique<corvanel::appkit::InputList> (deviceName, numInputs, inputListStyle(), std::move (callbacks));
    menu.addCustomItem (listItemId, std::make_unique<ListItem> (std::move (list)), nullptr);
    menu.addItem (hintItemId,
                  twoAmps ? "Click: the left amp's input, Shift-click: the right one's"
                          : "Shift-click adds a second input: the two together, which combs a DI with a mic",
                  false, false);
}
} // namespace dunmere::standaloneInputs
