/*
 * Defines this build's product and answers questions about its identity. One constant record holds
 * the hooks that supply the editor, parameters, engine and layout defaults, and the last three
 * draw on a channel definition built on first use. Display names, links, kit facts and the update
 * request share one lookup in the family table, and fall back or stay empty when it finds no brand
 * details. The application name is the one value here that can be replaced at run time, so a mutex
 * guards it.
 */
#include "processor/Product.h"

#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"
#include "processor/EditorHook.h"
#include "processor/Parameters.h"
#include "processor/ProductEngine.h"

#include <mutex>

namespace dunmere
{
namespace
{
const ProductInfo quorvelaInfo { "Brannoch",
                                 "Quorvela Amp",
                                 "quorvela-amp",
                                 "https://brannoch.com/corvanel/guitar-amps/quorvela-amp",
                                 "brannoch-quorvela-amp",
                                 "quorvela-amp",
                                 "",
                                 0xff9778ff };

// The family's products; only this build's product carries brand details here.
const std::array<ProductRow, 12> productTable { {
    { "QuorvelaAmp", &quorvelaInfo },
    { "QuorvelaBass", nullptr },
    { "KestrineAmp", nullptr },
    { "KestrineBass", nullptr },
    { "BriselAmp", nullptr },
    { "BriselBass", nullptr },
    { "DunmereAmp", nullptr },
    { "DunmereBass", nullptr },
    { "CorvanelAmp", nullptr },
    { "CorvanelBass", nullptr },
    { "VeskarAmp", nullptr },
    { "VeskarBass", nullptr },
} };

juce::AudioProcessorEditor* createEditorHook (AmpProcessor& processor) { return makeEditorFor (processor); }

void addParametersHook (const Product&, ParameterLayout& layout)
{
    const auto& spec = channelSpec();
    // The order of the channels sets the choice indices: Clean is 0 and Dirty is 1. Reordering
    // them would change what a saved index selects.
    juce::StringArray names;
    for (const auto& channel : spec.channels)
        names.add (channel.name);
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { spec.channelParam, 1 }, "Channel",
                                                              names, spec.defaultChannel));

    // Filled before the parameters below are added, because they take their defaults from it. The
    // channel definition fixes comp_present at 1, so "Comp In Strip" starts on, while compAmount
    // and compOn keep the values LayoutOptions gives them.
    LayoutOptions options;
    channels::fillLayoutDefaults (spec, options);
    addCompressorParameters (layout, choices::compCharacter().indexOf ("Opto"), options.compAmount, options.compOn);
    layout.add (std::make_unique<juce::AudioParameterBool> ("comp_present", "Comp In Strip", options.compPresent));
    addPhaserParameters (layout);
}

std::unique_ptr<ProductEngine> createEngineHook (AmpProcessor& processor)
{
    return channels::createEngine (processor, channelSpec());
}

void fillOptionsHook (const Product&, LayoutOptions& options, int /*autoStereoMode*/)
{
    // The same source as in addParametersHook, so both see the same channel defaults.
    channels::fillLayoutDefaults (channelSpec(), options);
}

// Filled by position, so a change to the order of Product's members must be repeated here. The
// four flags after the kind read compressor yes, octave no, drive no, phaser yes; 40.0 is the
// lowest note in Hz, which the tuner uses as its lower pitch limit.
const Product quorvela {
    "QuorvelaAmp",
    createEditorHook,
    addParametersHook,
    createEngineHook,
    nullptr,
    nullptr,
    fillOptionsHook,
    1,
    guitarKind,
    true,
    false,
    false,
    true,
    40.0,
    nullptr,
    nullptr,
    "1.0.0",
    false,
};

// The length is passed along, so the text need not end in a zero byte.
juce::String nameOf (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }
} // namespace

const Product& quorvelaProduct() { return quorvela; }

namespace
{
std::mutex applicationNameMutex;
juce::String applicationNameText;
} // namespace

void registerApplicationName (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (applicationNameMutex);
    applicationNameText = name;
}

juce::String applicationName()
{
    const std::lock_guard<std::mutex> guard (applicationNameMutex);
    // The copy is made while the lock is held, so a caller keeps its own text when another thread
    // registers a new name.
    return applicationNameText;
}

const ChannelSpec& channelSpec()
{
    // A local static is initialised once even when several threads call first, and the reference
    // returned stays valid until the program ends.
    static const ChannelSpec spec = [] {
        ChannelSpec s;
        s.model = "kestrine";
        s.channelParam = "kestrine_channel";
        s.defaultCab = "red-giant";
        for (const char* name : { "Clean", "Dirty" })
        {
            // Entries keep bare pointers. That works because they point to string literals; text
            // built at run time would have to outlive the definition.
            ChannelEntry entry;
            entry.name = name;
            entry.capture = juce::String (name) == "Clean" ? "quorvela-clean" : "quorvela-dirty";
            entry.reverbType = "Plate";
            entry.reverbMix = 15.0f;
            entry.hasReverbMix = true;
            s.channels.push_back (entry);
        }
        s.fixedValues = { { "comp_present", 1.0f }, { "preamp_boost", 0.0f } };
        // An index into the channels above: 1 is Dirty.
        s.defaultChannel = 1;
        s.usesCabinetSlots = true;
        // These cabinets carry only an id; their name and speaker stay null.
        for (const char* id : { "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars",
                                "top12-04-4x12-moonbow", "top12-05-4x12-neptunes-arcs", "top12-06-2x12-red-spot",
                                "top12-07-1x12-tiktaalik", "top12-08-1x10-beagle-2", "top12-09-4x12-titan-lakes",
                                "top12-10-4x12-kuiper-belt", "top12-11-4x12-quantum-leap", "top12-12-4x12-superstring" })
            s.cabs.push_back ({ nullptr, true, nullptr, id });
        return s;
    }();
    return spec;
}

const ProductInfo* findProductInfo (juce::StringRef productId)
{
    // The length test spares building strings for rows that cannot match. The comparison is
    // case-sensitive. Null comes back both for an unknown id and for a known row without brand
    // details, so callers cannot tell the two apart.
    for (const auto& row : productTable)
        if (row.id.length() == productId.length() && juce::String (row.id.text) == juce::String (productId.text))
            return row.info;
    return nullptr;
}

juce::StringArray productTableIds()
{
    juce::StringArray ids;
    for (const auto& row : productTable)
        ids.add (juce::String (row.id.text));
    return ids;
}

juce::String displayNameOf (const char* productId)
{
    // Tested first, because a juce::StringRef must not be built from a null pointer.
    if (productId == nullptr)
        return {};
    if (const auto* info = findProductInfo (productId))
        return nameOf (info->displayName);
    return juce::String (juce::CharPointer_UTF8 (productId));
}

juce::String displayNameOf (const juce::String& productId)
{
    if (const auto* info = findProductInfo (productId))
        return nameOf (info->displayName);
    return productId;
}

juce::String splitAtCapitalsUpper (const juce::String& text)
{
    juce::String result;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A space goes in only between a lower-case letter and a capital. "Big Amp" gets no second
        // space and "EQAmp" stays in one piece. Upper-casing waits until the end, since this test
        // needs the original case.
        if (previous != 0 && juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (previous))
            result << ' ';
        result << juce::String::charToString (c);
        previous = c;
    }
    return result.toUpperCase();
}

std::pair<juce::String, juce::String> brandLines (const Product& product)
{
    if (const auto* info = findProductInfo (product.id))
        return { nameOf (info->maker).toUpperCase(), splitAtCapitalsUpper (nameOf (info->displayName)) };
    return { "BRANNOCH", splitAtCapitalsUpper (juce::String (juce::CharPointer_UTF8 (product.id))) };
}

juce::String productWebLink (const Product& product, bool standalone)
{
    const auto* info = findProductInfo (product.id);
    if (info == nullptr)
        return {};
    return nameOf (info->pageLink) + "?utm_source=" + nameOf (info->slug)
           + "&utm_medium=" + (standalone ? "app" : "plugin");
}

corvanel::appkit::ProductFacts kitFacts (const Product& product)
{
    corvanel::appkit::ProductFacts facts;
    // Set before the brand, whose lookup reads it. Null text becomes empty text here and for the
    // version.
    facts.id = product.id != nullptr ? product.id : "";
    facts.brand = findProductInfo (facts.id.data());
    facts.bass = product.isBass();
    facts.version = product.version != nullptr ? product.version : "";
    facts.litByGuitar = product.viewLitByGuitar;
    return facts;
}

corvanel::appkit::UpdateChecker::Request updateCheckerConfig (const Product& product, bool standalone,
                                                              std::function<juce::PropertiesFile*()> openStore)
{
    corvanel::appkit::UpdateChecker::Request request;
    const auto* info = findProductInfo (product.id);
    // Without brand details or a version the product fields stay at their defaults, and the
    // request carries only openStore.
    if (info != nullptr && product.version != nullptr && product.version[0] != 0)
    {
        request.productName = nameOf (info->siteId);
        request.currentVersion = product.version;
        request.siteProduct = nameOf (info->campaign);
        request.downloadPage = nameOf (info->pageLink);
        request.downloadPage = productWebLink (product, standalone);
    }
    request.openStore = std::move (openStore);
    return request;
}
} // namespace dunmere
