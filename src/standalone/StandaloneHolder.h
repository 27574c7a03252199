#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

namespace dunmere::standalone
{
// Plays one processor through the computer's audio and MIDI devices, like the framework's
// standalone holder, with a hook for an input picker between the device's inputs and the
// processor. Message thread, except the device callbacks.
class StandalonePluginHolder : private juce::AudioIODeviceCallback
{
public:
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    // Chooses and mixes the device inputs the processor gets.
    class InputPicker
    {
    public:
        virtual ~InputPicker() = default;
        // When the device is about to start, and when the picker is installed on a running one.
        virtual void prepare (juce::AudioIODevice&) = 0;
        // Audio thread: inputs are the device's active inputs in order.
        virtual void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                              int numSamples) noexcept = 0;
    };

    using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

    struct Setup
    {
        juce::PropertySet* settings = nullptr;  // not owned; may be null
        juce::String preferredDefaultDeviceName;
        const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions = nullptr;
        juce::Array<PluginInOuts> channels;
        bool autoOpenMidiDevices = false;
        ProcessorFactory makeProcessor;  // empty: the plug-in's own factory
        // Called before the devices open, e.g. to add device types.
        std::function<void (juce::AudioDeviceManager&)> configureDevices;
    };

    explicit StandalonePluginHolder (Setup);
    ~StandalonePluginHolder() override;

    // The newest holder alive; null in the plug-ins.
    static StandalonePluginHolder* getInstance() noexcept;

    void createPlugin();
    void deletePlugin();
    void startPlaying();
    void stopPlaying();
    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    juce::Value& getMuteInputValue() noexcept { return shouldMuteInput; }
    bool getProcessorHasPotentialFeedbackLoop() const noexcept { return processorHasPotentialFeedbackLoop; }

    void askUserToSaveState (const juce::String& fileSuffix = {});
    void askUserToLoadState (const juce::String& fileSuffix = {});
    void showAudioSettingsDialog();

    // "audioSetup" and "shouldMuteInput".
    void saveAudioDeviceState();
    void reloadAudioDeviceState (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                 const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);
    // "filterState".
    void savePluginState();
    void reloadPluginState();

    // Installs (or with null removes) the input picker, under the device's callback lock; a
    // running device prepares it at once.
    void setInputPicker (InputPicker*);
    InputPicker* getInputPicker() const noexcept { return inputPicker; }
    // Channels of the buffers the picker fills (what the processor's main input bus takes).
    int getPickerChannels() const noexcept { return pickerBuffers.getNumChannels(); }

    juce::PropertySet* settings = nullptr;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    juce::File lastFile() const;
    void rememberLastFile (const juce::FileChooser&);

    ProcessorFactory makeProcessor;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;
    struct MuteListener : juce::Value::Listener
    {
        explicit MuteListener (std::atomic<bool>& m) : mute (m) {}
        void valueChanged (juce::Value& v) override { mute = (bool) v.getValue(); }
        std::atomic<bool>& mute;
    } muteListener { muteInput };

    juce::AudioBuffer<float> emptyBuffer;
    juce::AudioBuffer<float> pickerBuffers;
    int maximumBlock = 0;
    InputPicker* inputPicker = nullptr;  // changed under the device's callback lock
    std::unique_ptr<juce::FileChooser> stateFileChooser;
};

// The main window: the processor's editor under a title bar with the options menu ("Audio/MIDI
// Settings...", "Save current state...", "Load a saved state...", "Reset to default state").
// It owns its holder; closing it saves the processor state and quits.
class StandaloneFilterWindow : public juce::DocumentWindow,
                               private juce::Button::Listener
{
public:
    StandaloneFilterWindow (const juce::String& title, juce::Colour background, std::unique_ptr<StandalonePluginHolder>);
    ~StandaloneFilterWindow() override;

    StandalonePluginHolder* getPluginHolder() const noexcept { return pluginHolder.get(); }
    juce::AudioProcessor* getAudioProcessor() const noexcept { return pluginHolder->processor.get(); }
    void resetToDefaultState();
    void closeButtonPressed() override;
    void handleMenuResult (int);
    void resized() override;

    std::unique_ptr<StandalonePluginHolder> pluginHolder;

private:
    class Content;
    void buttonClicked (juce::Button*) override;
    void updateContent();

    juce::TextButton optionsButton { "Options" };
};
} // namespace dunmere::standalone
