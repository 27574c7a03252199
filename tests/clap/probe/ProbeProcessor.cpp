// A processor for the CLAP probe plug-in. It makes what the layer does visible in the audio:
//   channel 0 = input * gain (unless bypassed), applied per processBlock call, so a parameter
//               change shows on the sample where the layer started a new piece;
//   channel 1 = input, plus 1 + velocity on the sample of each note-on and 0.5 on the sample
//               of each other MIDI message.
// Controller 20 sets "mode" to its value (as an edit of the processor's own, with a gesture);
// the latency is 10 samples per step of "count". The exported probeEdit and probeChanged let a
// test make an edit or announce a change from its own thread.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class ProbeProcessor;
std::atomic<ProbeProcessor*> lastProbe { nullptr };

class ProbeProcessor final : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    ProbeProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              // Names the wrapper type the processor was made for, for the tests to read.
                              .withOutput (getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs()),
                                           juce::AudioChannelSet::stereo(), true)),
          state (*this, nullptr, "probe", layout())
    {
        addParameter (bypass = new juce::AudioParameterBool (juce::ParameterID { "bypass", 1 }, "Bypass", false));
        gain = state.getRawParameterValue ("gain");
        count = state.getRawParameterValue ("count");
        mode = state.getParameter ("mode");
        state.addParameterListener ("count", this);
        setLatencySamples (latencyFor (count->load()));
        lastProbe = this;
    }

    ~ProbeProcessor() override
    {
        lastProbe.compare_exchange_strong (self, nullptr);
        state.removeParameterListener ("count", this);
    }

    void edit (const char* id, float normalised)
    {
        if (auto* p = state.getParameter (id))
            p->setValueNotifyingHost (normalised);
    }

    void changed (bool parameterInfo)
    {
        updateHostDisplay (ChangeDetails().withParameterInfoChanged (parameterInfo).withNonParameterStateChanged (! parameterInfo));
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::NormalisableRange<float> gainRange (-24.0f, 24.0f, 0.1f);
        gainRange.setSkewForCentre (-6.0f);
        return { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", gainRange, 0.0f,
                                                              juce::AudioParameterFloatAttributes().withLabel ("dB")),
                 std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                               juce::StringArray { "Soft", "Hard", "Fuzz" }, 1),
                 std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "count", 1 }, "Count", 2, 9, 3),
                 std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "on", 1 }, "On", true) };
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override { setLatencySamples (latencyFor (count->load())); }
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& l) const override { return l.getMainInputChannelSet() == l.getMainOutputChannelSet(); }

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (! bypass->get())
            buffer.applyGain (0, 0, buffer.getNumSamples(), juce::Decibels::decibelsToGain (gain->load(), -1000.0f));

        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            if (buffer.getNumChannels() > 1 && m.samplePosition < buffer.getNumSamples())
                buffer.addSample (1, m.samplePosition, message.isNoteOn() ? 1.0f + message.getFloatVelocity() : 0.5f);
            if (message.isControllerOfType (20))
            {
                const auto choice = juce::jlimit (0, 2, message.getControllerValue());
                mode->beginChangeGesture();
                mode->setValueNotifyingHost (mode->convertTo0to1 ((float) choice));
                mode->endChangeGesture();
            }
        }
    }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 1.5; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& block) override
    {
        if (auto xml = state.copyState().createXml())
            copyXmlToBinary (*xml, block);
    }

    void setStateInformation (const void* data, int size) override
    {
        if (auto xml = getXmlFromBinary (data, size); xml != nullptr && xml->hasTagName (state.state.getType()))
            state.replaceState (juce::ValueTree::fromXml (*xml));
    }

private:
    static int latencyFor (float steps) { return 10 * juce::roundToInt (steps); }
    void parameterChanged (const juce::String&, float value) override { setLatencySamples (latencyFor (value)); }

    juce::AudioProcessorValueTreeState state;
    juce::AudioParameterBool* bypass = nullptr;
    std::atomic<float>* gain = nullptr;
    std::atomic<float>* count = nullptr;
    juce::RangedAudioParameter* mode = nullptr;
    ProbeProcessor* self = this;
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void probeEdit (const char* id, float normalised)
{
    if (auto* p = lastProbe.load())
        p->edit (id, normalised);
}

extern "C" __attribute__ ((visibility ("default"))) void probeChanged (bool parameterInfo)
{
    if (auto* p = lastProbe.load())
        p->changed (parameterInfo);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ProbeProcessor();
}
