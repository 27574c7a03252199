#pragma once

// The channel switch and the per-channel memory of the amplifier: which channel plays, the
// values each channel keeps while another one plays, its device or capture and its cabinet.
// Message thread only.

#include "processor/PreampDevices.h"
#include "processor/PresetFiles.h"
#include "processor/Product.h"
#include "processor/ProductEngine.h"
#include "processor/UserIrLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::channels
{
class Channels
{
public:
    Channels (AmpProcessor&, const ChannelSpec&);

    int rows() const noexcept { return (int) spec.channels.size(); }
    int clampRow (int index) const noexcept { return juce::jlimit (0, juce::jmax (0, rows() - 1), index); }
    int defaultChannel() const noexcept { return clampRow (spec.defaultChannel); }

    // The channel tree in the plug-in state; invalid until created.
    juce::ValueTree tree() const;
    juce::ValueTree createTree();

    int current() const;
    // Index of the processor's preamp device the channel plays, or -1 when it plays a capture.
    int deviceOf (int channel) const;
    // What the host moved after it moved the channel parameter, by position in storedIds():
    // those values stay as the host left them, and the channel left keeps what it had before.
    struct LaterMoves
    {
        std::vector<bool> moved;
        std::vector<float> before;
    };
    // Switches channels; true also when nothing changed.
    bool select (int index, const LaterMoves* later = nullptr);
    // Pushes the current channel's device, capture, blend and cabinet into the processor.
    void apply();

    float channelDefault (int channel, const juce::String& id) const;
    juce::StringArray knobNames (int channel) const;
    // The channel's tone controls as its rig describes them, in knob order (at most six).
    std::vector<PreampMeasurement> controlDescriptions (int channel) const;
    // The channel choices of the channel's rig; empty when it plays no device.
    std::vector<PreampDevice::Choice> choiceDescriptions (int channel) const;
    // The parameter that keeps tone control `position` of the channel; empty when none.
    juce::String measurementId (int channel, int position) const;
    const juce::StringArray& storedIds() const noexcept { return channelIds; }

    bool cabinetOn() const;
    void setCabinetOn (bool on);

    int slotCount() const noexcept { return (int) spec.cabs.size(); }
    int currentSlot() const;
    juce::String slotName (int n) const;
    juce::String slotText (int n) const;
    void selectSlot (int n);
    // Asks for synthesis of a definition that parses and differs from the one in play; false
    // (nothing asked, nothing changed) otherwise.
    bool setCabinetText (const juce::String& text);
    juce::String cabinetTextNow();
    void forgetCabinetText() { cabinetText.clear(); }

    // The user IR file name playing, empty when a factory or drawn cabinet plays.
    juce::String userIrName() const;

    // The cabinet files: the factory IR files, then the user's own. Kept beside the slots, so
    // that the user's files play on this product too.
    UserIrLibrary& irLibrary() noexcept { return library; }
    // Makes library entry `index` the playing cabinet; a refusal says why and keeps the IR.
    juce::Result chooseFile (int index);

    juce::ValueTree snapshot() const { return tree().createCopy(); }
    // Every channel's memory as a switch would leave it: the playing channel's from the live
    // values, a channel never played with what playing it would give. Invalid without a tree.
    juce::ValueTree soundMemory() const;
    // What the presets of this product need of the processor and of this model.
    Presets::Setup presetSetup();
    void setParameter (const juce::String& id, float plain);

private:
    juce::ValueTree nodeFor (int channel);
    void store (juce::ValueTree node, const LaterMoves* later = nullptr);
    void load (int channel, const juce::ValueTree& node, const LaterMoves* later = nullptr);
    bool chooseUserIrNamed (const juce::String& name);
    std::vector<std::pair<juce::String, float>> measurementsOf (int channel) const;

    AmpProcessor& processor;
    const ChannelSpec& spec;
    UserIrLibrary library;
    juce::StringArray channelIds, eqIds;
    juce::String cabinetText, cabinetFrom;
};

class Engine final : public ProductEngine, private juce::AudioProcessorParameter::Listener
{
public:
    Engine (AmpProcessor&, const ChannelSpec&);
    ~Engine() override;

    int sync() override;
    int currentParameterChannel() override;
    void forgetCabinetText() override { model.forgetCabinetText(); }
    bool usesCabinetSlots() const override { return spec.usesCabinetSlots; }
    std::optional<float> channelBlend() const override;
    int currentChannel() const override { return model.current(); }

    // Called by the editor; keeps the channel parameter on the newly current channel.
    bool selectChannel (int index);
    void setParameter (const juce::String& id, float plain) { model.setParameter (id, plain); }
    Channels& channels() noexcept { return model; }

    // Runs once after construction; true when the state already held the channel tree.
    bool initialise();
    void pushChannelToParameter();
    // After a restore: the restored parameters are the live values of the channel the channel
    // parameter names, so that channel becomes the stored one without loading anything.
    void adoptParameterChannel();
    std::function<int()> onChange;

private:
    int parameterChannel() const;
    int startChannel() const;
    void applyDefaults (bool fresh);

    // The host's moves come on any thread, its audio thread among them: they are only
    // stamped here, and the next sync reads the stamps.
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int, bool) override {}
    Channels::LaterMoves takeLaterMoves();

    Channels model;
    AmpProcessor& processor;
    const ChannelSpec& spec;
    juce::RangedAudioParameter* parameter = nullptr;
    int lastChannel = 0;

    std::vector<juce::RangedAudioParameter*> watched; // the stored ids' parameters
    std::vector<int> watchedAt;                        // by parameter index; -1 when not watched
    std::unique_ptr<std::atomic<std::uint64_t>[]> movedAt;
    std::unique_ptr<std::atomic<float>[]> valueAtSwitch;
    std::atomic<std::uint64_t> moveClock { 0 }, switchedAt { 0 };
    std::atomic<bool> switchHeld { false };
};

// The product's engine factory: the engine with its channel applied and the parameter on it.
std::unique_ptr<ProductEngine> createEngine (AmpProcessor&, const ChannelSpec&);

// The same tolerance as the framework's approximate float compare.
bool nearlyEqual (float a, float b) noexcept;
} // namespace dunmere::channels
