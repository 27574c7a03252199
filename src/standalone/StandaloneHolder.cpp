/*
 * Hosts one processor on the computer's audio and MIDI devices and shows its editor in a window.
 * Device blocks arrive in the holder's callback, are cut to the announced size, silenced when
 * muted, mixed by the input picker if one is installed, and passed to the player, which runs the
 * processor. The mute switch is one shared value behind the settings dialog and the editor's
 * notice, with an atomic copy for the audio thread. Teardown order matters: the player lets go of
 * the processor, the editor is deleted, then the processor. Device setup, processor state and
 * window geometry persist through a property set owned elsewhere.
 */
#include "standalone/StandaloneHolder.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace dunmere::standalone
{
namespace
{
// Returned by reference so that the holder's constructor and destructor can change the
// registration as well as read it.
StandalonePluginHolder*& currentHolder()
{
    static StandalonePluginHolder* holder = nullptr;
    return holder;
}

std::unique_ptr<juce::AudioProcessor> makePluginProcessor()
{
    // The wrapper type tells the processor it runs as the standalone program.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The type applies to the processor constructed next, so it is set right before the factory
    // call and put back right after; otherwise a later processor would take itself for standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Accepts the suffix with or without its dot: "abc" and ".abc" both give "*.abc". An empty suffix
// gives no pattern, so the chooser filters nothing.
juce::String filePatterns (const juce::String& suffix)
{
    if (suffix.isEmpty())
        return {};
    return (suffix.startsWithChar ('.') ? "*" : "*.") + suffix;
}
} // namespace

StandalonePluginHolder* StandalonePluginHolder::getInstance() noexcept { return currentHolder(); }

// The order matters. The processor comes first because its channel counts decide how the devices
// open; the callbacks are registered before the device starts, so that audioDeviceAboutToStart can
// size the buffers; and the saved state is loaded before the player gets the processor and audio
// runs through it.
StandalonePluginHolder::StandalonePluginHolder (Setup setup)
    : settings (setup.settings), channelConfiguration (setup.channels), makeProcessor (std::move (setup.makeProcessor))
{
    // Input is muted until reloadAudioDeviceState reads the stored choice, so an early block
    // cannot feed the input back.
    shouldMuteInput.addListener (&muteListener);
    shouldMuteInput = true;
    muteInput = true;
    currentHolder() = this;

    createPlugin();
    if (setup.configureDevices)
        setup.configureDevices (deviceManager);

    deviceManager.addAudioCallback (this);
    // An empty identifier subscribes the player to every enabled MIDI input.
    deviceManager.addMidiInputDeviceCallback ({}, &player);
    reloadAudioDeviceState (getNumInputChannels() > 0, setup.preferredDefaultDeviceName, setup.preferredSetupOptions);
    reloadPluginState();
    startPlaying();
}

// The device state is saved before the manager's callbacks are taken away. The registration is
// cleared just when it is still this holder's: destroying the older of two must not unregister the
// newer.
StandalonePluginHolder::~StandalonePluginHolder()
{
    deletePlugin();
    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
    if (currentHolder() == this)
        currentHolder() = nullptr;
    shouldMuteInput.removeListener (&muteListener);
}

void StandalonePluginHolder::createPlugin()
{
    processor = makeProcessor ? makeProcessor() : makePluginProcessor();
    if (processor == nullptr)
        return;
    processor->disableNonMainBuses();
    // Provisional figures, replaced when the player prepares the processor for the real device.
    processor->setRateAndBufferSizeDetails (44100, 512);
    // With both inputs and outputs, the speakers may reach the microphone; this flag decides
    // whether the mute switch and the notice are offered.
    processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
}

// The player holds a plain pointer to the processor, so it must drop it before the processor is
// destroyed. An open editor must be gone by then too, which is up to the caller, as in
// resetToDefaultState.
void StandalonePluginHolder::deletePlugin()
{
    stopPlaying();
    processor = nullptr;
}

void StandalonePluginHolder::startPlaying() { player.setProcessor (processor.get()); }
void StandalonePluginHolder::stopPlaying() { player.setProcessor (nullptr); }

// An explicit channel configuration wins over the processor's main bus, but without a processor
// the answer is 0 even if one is set.
int StandalonePluginHolder::getNumInputChannels() const
{
    if (processor == nullptr)
        return 0;
    return channelConfiguration.size() > 0 ? channelConfiguration[0].numIns : processor->getMainBusNumInputChannels();
}

int StandalonePluginHolder::getNumOutputChannels() const
{
    if (processor == nullptr)
        return 0;
    return channelConfiguration.size() > 0 ? channelConfiguration[0].numOuts : processor->getMainBusNumOutputChannels();
}

juce::File StandalonePluginHolder::lastFile() const
{
    juce::File f;
    if (settings != nullptr)
        f = juce::File (settings->getValue ("lastStateFile"));
    if (f == juce::File())
        f = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return f;
}

void StandalonePluginHolder::rememberLastFile (const juce::FileChooser& fc)
{
    if (settings != nullptr)
        settings->setValue ("lastStateFile", fc.getResult().getFullPathName());
}

void StandalonePluginHolder::askUserToSaveState (const juce::String& fileSuffix)
{
    // Kept in a member because launchAsync returns at once, while the chooser must live until the
    // user answers.
    stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), lastFile(), filePatterns (fileSuffix));
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;
    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& fc) {
        // An empty file means the user cancelled. The processor is looked up now rather than at
        // launch, as it may have been replaced or deleted while the dialog was open.
        if (fc.getResult() == juce::File() || processor == nullptr)
            return;
        rememberLastFile (fc);
        juce::MemoryBlock data;
        processor->getStateInformation (data);
        if (! fc.getResult().replaceWithData (data.getData(), data.getSize()))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst saving"),
                                                    TRANS ("Couldn't write to the specified file!"));
    });
}

void StandalonePluginHolder::askUserToLoadState (const juce::String& fileSuffix)
{
    stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), lastFile(), filePatterns (fileSuffix));
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& fc) {
        if (fc.getResult() == juce::File() || processor == nullptr)
            return;
        rememberLastFile (fc);
        juce::MemoryBlock data;
        if (fc.getResult().loadFileAsData (data))
            processor->setStateInformation (data.getData(), (int) data.getSize());
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                    TRANS ("Couldn't read from the specified file!"));
    });
}

namespace
{
// The device selector with the feedback-loop mute switch above it.
class SettingsContent : public juce::Component
{
public:
    // The selector lists MIDI inputs but no MIDI output, shows channels as stereo pairs and keeps
    // the advanced options in view.
    SettingsContent (StandalonePluginHolder& h, int maxIns, int maxOuts)
        : holder (h), selector (h.deviceManager, 0, maxIns, 0, maxOuts, true, false, true, false)
    {
        setOpaque (true);
        mute.setClickingTogglesState (true);
        // Shares the holder's value instead of copying it, so a click reaches both the holder's
        // listener and the notice above the editor.
        mute.getToggleStateValue().referTo (holder.getMuteInputValue());
        addAndMakeVisible (selector);
        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            addAndMakeVisible (mute);
            addAndMakeVisible (muteLabel);
            muteLabel.attachToComponent (&mute, true);
        }
    }
    // Stores the choices as soon as the dialog closes, without waiting for the holder to be
    // destroyed.
    ~SettingsContent() override { holder.saveAudioDeviceState(); }

    void paint (juce::Graphics& g) override { g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId)); }

    void resized() override
    {
        // Placing the selector calls childBoundsChanged at once; the flag stops that from resizing
        // this component in the middle of its own layout.
        const juce::ScopedValueSetter<bool> scope (resizing, true);
        auto r = getLocalBounds();
        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            const int item = selector.getItemHeight();
            auto top = r.removeFromTop (item);
            // With an item height of 24 and a width of 500, the switch lies at x 175, 300 wide,
            // from y 12 to 36, and the selector starts at 36. The space on its left is for the
            // attached label.
            mute.setBounds (top.proportionOfWidth (0.35f), item / 2, top.proportionOfWidth (0.60f), item);
            r.removeFromTop (item / 2);
        }
        selector.setBounds (r);
    }

    // The selector changes its own height when another device brings other options; the dialog
    // then follows.
    void childBoundsChanged (juce::Component* child) override
    {
        if (! resizing && child == &selector)
            fitHeight();
    }

    void fitHeight()
    {
        const int item = selector.getItemHeight();
        // Must equal what resized takes off the top: 24 + 12 = 36 for an item height of 24.
        const int extra = holder.getProcessorHasPotentialFeedbackLoop() ? item + item / 2 : 0;
        setSize (getWidth(), selector.getHeight() + extra);
    }

private:
    StandalonePluginHolder& holder;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel { "Feedback Loop:", "Feedback Loop:" };
    juce::ToggleButton mute { "Mute audio input" };
    bool resizing = false;
};
} // namespace

void StandalonePluginHolder::showAudioSettingsDialog()
{
    int maxIns = 0, maxOuts = 0;
    if (channelConfiguration.size() > 0)
    {
        maxIns = juce::jmax (0, (int) channelConfiguration[0].numIns);
        maxOuts = juce::jmax (0, (int) channelConfiguration[0].numOuts);
    }
    // The default layouts of the main buses replace the configured counts; where the processor has
    // no such bus, the configured count stands.
    if (processor != nullptr)
    {
        if (auto* bus = processor->getBus (true, 0))
            maxIns = juce::jmax (0, bus->getDefaultLayout().size());
        if (auto* bus = processor->getBus (false, 0))
            maxOuts = juce::jmax (0, bus->getDefaultLayout().size());
    }
    // The picker chooses among all of a device's inputs, so the dialog may enable any of them.
    if (inputPicker != nullptr)
        maxIns = 64;

    auto content = std::make_unique<SettingsContent> (*this, maxIns, maxOuts);
    content->setSize (500, 550);
    // Called by hand because childBoundsChanged ignored the selector during the layout that
    // setSize caused.
    content->fitHeight();

    juce::DialogWindow::LaunchOptions o;
    // The options own the content from here on; the local pointer is empty and must not be used
    // below.
    o.content.setOwned (content.release());
    o.dialogTitle = TRANS ("Audio/MIDI Settings");
    o.dialogBackgroundColour = o.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    o.launchAsync();
}

void StandalonePluginHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;
    auto xml = deviceManager.createStateXml();
    // The XML is null while no setup has been chosen explicitly; the stored value is then empty
    // and the next run opens a default device.
    settings->setValue ("audioSetup", xml.get());
    settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
}

void StandalonePluginHolder::reloadAudioDeviceState (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                                     const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    std::unique_ptr<juce::XmlElement> saved;
    if (settings != nullptr)
    {
        saved = settings->getXmlValue ("audioSetup");
        shouldMuteInput.setValue (settings->getBoolValue ("shouldMuteInput", true));
    }
    // Value listeners hear of a change only later, on the message loop.
    muteInput = (bool) shouldMuteInput.getValue();
    auto ins = getNumInputChannels();
    auto outs = getNumOutputChannels();
    // A MIDI effect without audio channels is still driven by audio callbacks, so one output is
    // requested to get a device running.
    if (ins == 0 && outs == 0 && processor != nullptr && processor->isMidiEffect())
        outs = 1;
    deviceManager.initialise (enableAudioInput ? ins : 0, outs, saved.get(), true, preferredDefaultDeviceName, preferredSetupOptions);
}

void StandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue ("filterState", data.toBase64Encoding());
}

void StandalonePluginHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    // A missing or malformed value fails to decode and leaves the processor as it is. The text
    // must come from toBase64Encoding, whose format is the framework's own, with the size in
    // front.
    if (data.fromBase64Encoding (settings->getValue ("filterState")) && data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());
}

// The lock keeps the audio thread out, so no block meets a picker that is not yet prepared, and
// once this returns the former picker is out of use. The holder owns neither: a picker's owner
// must remove it here before destroying it.
void StandalonePluginHolder::setInputPicker (InputPicker* picker)
{
    const juce::ScopedLock sl (deviceManager.getAudioCallbackLock());
    if (picker != nullptr)
        if (auto* device = deviceManager.getCurrentAudioDevice())
            picker->prepare (*device);
    inputPicker = picker;
}

void StandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    maximumBlock = device->getCurrentBufferSizeSamples();
    emptyBuffer.setSize (device->getActiveInputChannels().countNumberOfSetBits(), maximumBlock);
    emptyBuffer.clear();

    // The picker fills as many channels as the processor takes, whatever the device has. Its
    // buffers are sized before its prepare is called, so getPickerChannels already gives the new
    // count there.
    int channels = processor != nullptr ? processor->getMainBusNumInputChannels() : 0;
    if (channelConfiguration.size() > 0)
        channels = channelConfiguration[0].numIns;
    channels = juce::jmax (0, channels);
    if (pickerBuffers.getNumChannels() != channels || pickerBuffers.getNumSamples() != maximumBlock)
        pickerBuffers.setSize (channels, maximumBlock);
    pickerBuffers.clear();

    if (inputPicker != nullptr)
        inputPicker->prepare (*device);
    player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

// Works on stack arrays and buffers sized beforehand, so that the audio thread allocates nothing
// here.
void StandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                               int numOutputs, int numSamples,
                                                               const juce::AudioIODeviceCallbackContext& context)
{
    // Devices may hand over longer blocks than they announced: play them in pieces.
    const int step = maximumBlock > 0 ? maximumBlock : numSamples;
    constexpr int maxChannels = 256;
    const float* in[maxChannels];
    float* out[maxChannels];
    numInputs = juce::jmin (numInputs, maxChannels);
    numOutputs = juce::jmin (numOutputs, maxChannels);

    // With a maximum block of 512, 1200 samples are played as 512, 512 and 176, at positions 0,
    // 512 and 1024. Without a known maximum the block goes through whole.
    for (int position = 0; position < numSamples; position += step)
    {
        const int n = juce::jmin (step, numSamples - position);
        // Null marks a channel without data and must stay null; adding the position would turn it
        // into a bad pointer that looks valid.
        for (int c = 0; c < numInputs; ++c)
            in[c] = inputs[c] != nullptr ? inputs[c] + position : nullptr;
        for (int c = 0; c < numOutputs; ++c)
            out[c] = outputs[c] != nullptr ? outputs[c] + position : nullptr;

        const float* const* source = in;
        int sourceCount = numInputs;
        // Muting swaps the source instead of skipping the processor, which goes on playing MIDI
        // and effect tails. It comes before the picker, so the picker gets silence too.
        if (muteInput.load (std::memory_order_relaxed) && emptyBuffer.getNumSamples() >= n)
        {
            emptyBuffer.clear();
            source = emptyBuffer.getArrayOfReadPointers();
            sourceCount = juce::jmin (numInputs, emptyBuffer.getNumChannels());
        }
        if (inputPicker != nullptr && n <= pickerBuffers.getNumSamples())
        {
            auto* const* picked = pickerBuffers.getArrayOfWritePointers();
            inputPicker->process (source, sourceCount, picked, pickerBuffers.getNumChannels(), n);
            player.audioDeviceIOCallbackWithContext (pickerBuffers.getArrayOfReadPointers(), pickerBuffers.getNumChannels(), out,
                                                     numOutputs, n, context);
        }
        else
            player.audioDeviceIOCallbackWithContext (source, sourceCount, out, numOutputs, n, context);
    }
}

void StandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    // Emptying the buffers also makes getPickerChannels return 0 until the next start.
    emptyBuffer.setSize (0, 0);
    pickerBuffers.setSize (0, 0);
}

//==============================================================================
// The editor with the muted-input notice above it; the window follows its size.
class StandaloneFilterWindow::Content : public juce::Component,
                                        private juce::ComponentListener,
                                        private juce::Value::Listener
{
public:
    explicit Content (StandaloneFilterWindow& w) : owner (w)
    {
        auto* p = owner.getAudioProcessor();
        // A processor without an editor of its own gets the framework's generic one.
        if (p != nullptr)
            editor.reset (p->hasEditor() ? p->createEditorIfNeeded() : new juce::GenericAudioProcessorEditor (*p));
        muted.referTo (owner.pluginHolder->getMuteInputValue());
        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            addAndMakeVisible (editor.get());
        }
        notice.setColour (juce::Label::textColourId, juce::Colours::black);
        noticeButton.onClick = [this] { owner.pluginHolder->showAudioSettingsDialog(); };
        addChildComponent (notice);
        addChildComponent (noticeButton);
        // Without a possible feedback loop showNotice stays false, whatever the mute value is.
        if (owner.pluginHolder->getProcessorHasPotentialFeedbackLoop())
        {
            muted.addListener (this);
            showNotice = (bool) muted.getValue();
        }
        fit();
    }

    ~Content() override
    {
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            // The processor must hear of this before the editor goes, or it would still count it
            // as its active editor. So the content has to be deleted while the processor is alive.
            if (auto* p = owner.getAudioProcessor())
                p->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override
    {
        if (showNotice)
        {
            auto r = getLocalBounds().removeFromTop (noticeHeight);
            g.setColour (juce::Colours::darkgoldenrod);
            g.fillRect (r.removeFromBottom (1));
            g.setColour (juce::Colours::lightgoldenrodyellow);
            g.fillRect (r);
        }
    }

    void resized() override
    {
        auto r = getLocalBounds();
        notice.setVisible (showNotice);
        noticeButton.setVisible (showNotice);
        if (showNotice)
        {
            auto strip = r.removeFromTop (noticeHeight).reduced (5);
            noticeButton.setBounds (strip.removeFromRight (70));
            notice.setBounds (strip);
        }
        // During fit the editor is already in place. It is moved here but not sized: size flows
        // from the editor to the content and on to the window.
        if (editor != nullptr && ! fitting)
            editor->setTopLeftPosition (r.getTopLeft());
    }

private:
    static constexpr int noticeHeight = 30;

    // An 800 x 500 editor with the notice showing gives a content of 800 x 530.
    void fit()
    {
        const juce::ScopedValueSetter<bool> scope (fitting, true);
        const int extra = showNotice ? noticeHeight : 0;
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, extra);
            setSize (editor->getWidth(), editor->getHeight() + extra);
        }
        else
            setSize (400, 300);
        // setSize calls resized only when the size changes. Without an editor it stays 400 x 300,
        // and the notice would not appear or vanish without this call.
        resized();
    }

    // Plain moves are ignored, since fit itself moves the editor.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            fit();
    }
    void valueChanged (juce::Value& v) override
    {
        showNotice = (bool) v.getValue();
        fit();
        repaint();
    }

    StandaloneFilterWindow& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Label notice { "notification", "Audio input is muted to avoid feedback loop" };
    juce::TextButton noticeButton { "Settings..." };
    juce::Value muted;
    bool showNotice = false, fitting = false;
};

// The holder must not be null: the content and the settings are reached through it without a
// check.
StandaloneFilterWindow::StandaloneFilterWindow (const juce::String& title, juce::Colour background,
                                                std::unique_ptr<StandalonePluginHolder> holder)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder (std::move (holder))
{
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    // The qualified call puts the button on the window itself, beside the content;
    // ResizableWindow's own version is there to catch children added by mistake.
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.addListener (this);
    optionsButton.setTriggeredOnMouseDown (true);
    updateContent();
    // The editor's size of the last run, within what the editor allows; the window fits it.
    if (auto* props = pluginHolder->settings)
        if (auto* content = dynamic_cast<Content*> (getContentComponent()))
            if (auto* editor = content->getEditor(); editor != nullptr && editor->isResizable())
            {
                const int w = props->getIntValue ("editorWidth", 0), h = props->getIntValue ("editorHeight", 0);
                if (w > 0 && h > 0)
                    editor->setBoundsConstrained (editor->getBounds().withSize (w, h));
            }

    // Restoring the editor's size has already made the content and the window follow, so these are
    // the final figures for placing the window.
    const int width = getWidth(), height = getHeight();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    juce::Rectangle<int> bounds;
    if (auto* props = pluginHolder->settings)
    {
        constexpr int unset = -100;
        const int x = props->getIntValue ("windowX", unset), y = props->getIntValue ("windowY", unset);
        if (x != unset && y != unset)
            if (const auto* display = displays.getDisplayForRect ({ x, y, width, height }))
            {
                const auto area = display->userArea;
                // Moves the window back into the display's usable area: 800 wide at x 1500, on an
                // area from 0 to 1920, goes to 1120. jmax keeps the range valid for a window
                // larger than the area, which then starts at its left or top edge.
                bounds = { juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - width), x),
                           juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - height), y), width, height };
            }
    }
    if (bounds.isEmpty())
        if (const auto* primary = displays.getPrimaryDisplay())
            bounds = { primary->userArea.getCentreX() - width / 2, primary->userArea.getCentreY() - height / 2, width, height };
    if (! bounds.isEmpty())
        setBoundsConstrained (bounds);
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    if (auto* props = pluginHolder->settings)
    {
        props->setValue ("windowX", getX());
        props->setValue ("windowY", getY());
        // Full screen is no size to come back to.
        if (auto* content = dynamic_cast<Content*> (getContentComponent()); content != nullptr && content->getEditor() != nullptr
            && juce::Desktop::getInstance().getKioskModeComponent() != this)
        {
            props->setValue ("editorWidth", content->getEditor()->getWidth());
            props->setValue ("editorHeight", content->getEditor()->getHeight());
        }
    }
    // The player and the editor both depend on the processor, so the holder goes last. Its
    // destructor still writes to the settings, which must therefore outlive the window. The
    // processor state is not saved here but on the way to quitting, before shutdown.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

void StandaloneFilterWindow::updateContent()
{
    auto* content = new Content (*this);
    // Deletes the former content, if any, and sizes the window to the new one.
    setContentOwned (content, true);
    if (auto* editor = content->getEditor())
        setResizable (editor->isResizable(), false);
}

// Player, editor and processor are released in that order, then rebuilt. createPlugin loads no
// saved state, so the new processor starts at its defaults, and removing the stored state keeps
// reloadPluginState from bringing the old one back. The content is built after the processor
// because it asks it for the editor.
void StandaloneFilterWindow::resetToDefaultState()
{
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder->deletePlugin();
    if (auto* props = pluginHolder->settings)
        props->removeValue ("filterState");
    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void StandaloneFilterWindow::closeButtonPressed()
{
    pluginHolder->savePluginState();
    // Asks the message loop to end instead of deleting the window inside its own callback; the
    // application destroys it in shutdown.
    juce::JUCEApplicationBase::quit();
}

void StandaloneFilterWindow::handleMenuResult (int result)
{
    // The numbers are the item ids set in buttonClicked; the two must change together.
    switch (result)
    {
        case 1: pluginHolder->showAudioSettingsDialog(); break;
        case 2: pluginHolder->askUserToSaveState(); break;
        case 3: pluginHolder->askUserToLoadState(); break;
        case 4: resetToDefaultState(); break;
        default: break;
    }
}

void StandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneFilterWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu m;
    m.addItem (1, TRANS ("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem (2, TRANS ("Save current state..."));
    m.addItem (3, TRANS ("Load a saved state..."));
    m.addSeparator();
    m.addItem (4, TRANS ("Reset to default state"));
    // The menu answers later, when the window may be gone; the safe pointer is null by then. A
    // result of 0 means the menu was dismissed.
    juce::Component::SafePointer<StandaloneFilterWindow> self (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton), [self] (int result) {
        if (self != nullptr && result != 0)
            self->handleMenuResult (result);
    });
}
} // namespace dunmere::standalone
