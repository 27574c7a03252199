#pragma once

#include "appkit/KitProduct.h"
#include "appkit/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunmere
{
class AmpProcessor;
class ProductEngine;
struct LayoutOptions;

// One amplifier channel of the product: what the channel switch selects.
struct ChannelEntry
{
    const char* name = nullptr;
    const char* capture = nullptr;     // device (capture) name the channel plays
    const char* reverbType = nullptr;  // reverb type name
    float reverbMix = 0.0f;
    bool hasReverbMix = false;
    float delayMix = 0.0f;
    bool flag = false;
    const char* text1 = nullptr;
    const char* text2 = nullptr;
    std::int32_t defaultSlot = 0;
    float ampBlend = 0.0f;
    bool hasAmpBlend = false;
    bool applyBlend = false;
    float preampGain = 0.0f;
    bool hasPreampGain = false;
};

struct CabEntry
{
    const char* name = nullptr;
    bool flag = true;
    const char* speaker = nullptr;
    const char* id = nullptr;  // factory cabinet definition name
};

struct ChannelSpec
{
    juce::String model;
    juce::String channelParam;
    juce::String defaultCab;
    std::vector<ChannelEntry> channels;
    bool paired = false;
    juce::StringArray extraIds;
    std::vector<std::pair<juce::String, float>> fixedValues;
    std::int32_t defaultChannel = 0;
    bool usesCabinetSlots = false;
    std::vector<CabEntry> cabs;
};

// The constant record that makes one product of the family differ from another.
struct Product
{
    using EditorHook = juce::AudioProcessorEditor* (*) (AmpProcessor&);
    using AddParametersHook = void (*) (const Product&, juce::AudioProcessorValueTreeState::ParameterLayout&);
    using EngineHook = std::unique_ptr<ProductEngine> (*) (AmpProcessor&);
    using FixParametersHook = void (*) (juce::ValueTree& state);
    using FillOptionsHook = void (*) (const Product&, LayoutOptions&, int autoStereoMode);
    using RestoreExtraHook = juce::String (*) (const juce::ValueTree& state);

    const char* id;
    EditorHook createEditor;
    AddParametersHook addParameters;
    EngineHook createEngine;
    void* unusedHook5;
    FixParametersHook fixParameters;
    FillOptionsHook fillOptions;
    std::int32_t tunerSwitch;
    std::int32_t kind;  // 0 guitar, 1 bass
    bool hasComp, hasOctave, hasDrive, hasPhaser;
    double lowestNoteHz;
    void* unusedHook12;
    RestoreExtraHook restoreExtra;
    const char* version;
    bool viewLitByGuitar;  // default of the "Lit by the guitar" view

    bool isBass() const noexcept { return kind == 1; }
};

enum ProductKind : std::int32_t
{
    guitarKind = 0,
    bassKind = 1
};

// This build's product.
const Product& quorvelaProduct();

// The product's channel definition, built once on first use.
const ChannelSpec& channelSpec();

// Brand details of a product of the family; a public row, no secrets.
using ProductInfo = corvanel::appkit::BrandDetails;

struct ProductRow
{
    juce::StringRef id;
    const ProductInfo* info;
};

const ProductInfo* findProductInfo (juce::StringRef productId);
// The product table's ids, in table order.
juce::StringArray productTableIds();
juce::String displayNameOf (const char* productId);
juce::String displayNameOf (const juce::String& productId);
std::pair<juce::String, juce::String> brandLines (const Product&);
juce::String productWebLink (const Product&, bool standalone);

// What the application kit needs of the product, as plain values.
corvanel::appkit::ProductFacts kitFacts (const Product&);

// The update checker's request for the product; `openStore` is set in every case.
corvanel::appkit::UpdateChecker::Request updateCheckerConfig (const Product&, bool standalone,
                                                              std::function<juce::PropertiesFile*()> openStore);

// Process-wide application-name text (the framework of this platform keeps none of its own).
void registerApplicationName (const juce::String&);
juce::String applicationName();

// Splits "QuorvelaAmp" into "Quorvela Amp" and upper-cases it.
juce::String splitAtCapitalsUpper (const juce::String&);
} // namespace dunmere
