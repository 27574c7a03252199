// Preset file bytes from outside: each file either loads, after which the preset counts as
// unchanged, or is refused with a reason and leaves the live tree as it was.
#include "processor/PresetFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// The base tree is the reference state and live is the one presets change. Lambdas here capture
// this, so a Rig must stay where it was built.
struct Rig
{
    // This only picks an unused name; the constructor creates the directory.
    juce::File folder = juce::File::createTempFile ("presetfuzz");
    juce::ValueTree base { "state" };
    juce::ValueTree live { "state" };
    // State is put back by copying into the existing tree, so other handles to that shared tree
    // see the change. The live tree must be declared before this member.
    dunmere::Workspace workspace { live, [this] { return live.createCopy(); },
                                   [this] (const juce::ValueTree& t) { live.copyPropertiesAndChildrenFrom (t, nullptr); },
                                   4, 64, 12 };
    // Both hold a pointer to the workspace, so they are declared after it and destroyed first.
    std::unique_ptr<dunmere::channels::Presets> guitar, bass;

    Rig()
    {
        folder.createDirectory();
        for (const char* id : { "in_trim", "preamp_smooth", "preamp_device", "kestrine_channel", "preamp_gain" })
            base.appendChild (juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", 0.0, nullptr),
                              nullptr);
        base.appendChild (juce::ValueTree ("kestrine").setProperty ("active", 1, nullptr), nullptr);
        live.copyPropertiesAndChildrenFrom (base, nullptr);
        workspace.start();
        guitar = std::make_unique<dunmere::channels::Presets> (setup (false));
        bass = std::make_unique<dunmere::channels::Presets> (setup (true));
    }
    ~Rig() { folder.deleteRecursively(); }

    dunmere::channels::Presets::Setup setup (bool isBass)
    {
        dunmere::channels::Presets::Setup s;
        s.productId = "QuorvelaAmp";
        s.productName = "QuorvelaAmp";
        s.productIsBass = isBass;
        s.userFolder = folder;
        s.channelTreeType = "kestrine";
        s.channelParam = "kestrine_channel";
        s.perChannelIds = { "preamp_gain" };
        s.workspace = &workspace;
        s.liveState = [this] { return live; };
        // Every parameter reads as 0, matching the values in the base tree, and blocks offered to
        // the store are dropped.
        s.parameterValue = [] (const juce::String&) { return std::optional<float> (0.0f); };
        s.addToStore = [] (const juce::MemoryBlock&) {};
        s.limits.maxBlockBytes = 1 << 20;
        return s;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Built on the first input and reused for later ones, so whatever a load changes must be
    // undone before the next.
    static Rig rig;
    for (auto* presets : { rig.guitar.get(), rig.bass.get() })
    {
        if (! presets->presetFolder().getChildFile ("Fuzz.quorvelaamp").replaceWithData (data, size) && size > 0)
            std::abort();
        // Each load starts from the base tree; the comparison after a refusal depends on this.
        rig.live.copyPropertiesAndChildrenFrom (rig.base, nullptr);
        const auto result = presets->load ("Fuzz");
        if (result.failed())
        {
            if (result.getErrorMessage().isEmpty() || ! rig.live.isEquivalentTo (rig.base))
                std::abort();
            // A refusal by the guitar presets must not keep the bass presets from trying the same
            // bytes.
            continue;
        }
        if (rig.live.hasProperty ("chain") || rig.live.getChildWithName ("EmbeddedIRs").isValid())
            std::abort();
        // The unchanged check applies only if the loaded tree has a kestrine child.
        if (rig.live.getChildWithName ("kestrine").isValid() && ! presets->isUnchanged())
            std::abort();
    }
    return 0;
}
