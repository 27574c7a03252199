#pragma once

// The application kit's update machinery and tuner preference caches, held here until the
// kit lands; it keeps these names so that the processor does not change when it does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace dunmere
{
struct Product;
}

namespace corvanel::appkit
{
// Per-product update preferences ("update.settings" in the product's user folder).
class UpdateStore
{
public:
    explicit UpdateStore (const juce::File& file);
    juce::PropertiesFile& properties() noexcept { return props; }

private:
    juce::InterProcessLock lock;
    juce::PropertiesFile props;
};

std::shared_ptr<UpdateStore> updateStoreFor (const dunmere::Product&);

// Configured and started by the processor; this stand-in never connects.
class UpdateChecker
{
public:
    struct Request
    {
        juce::String productName, currentVersion, siteProduct, downloadPage;
        std::function<juce::PropertiesFile*()> openStore;
    };

    explicit UpdateChecker (Request r) : req (std::move (r)) {}
    const Request& request() const noexcept { return req; }
    void start() {}

private:
    Request req;
};

// Cached tuner preferences, read once per product from the settings store and normalised.
int& tunerDisplayMode (const dunmere::Product&);
int& tunerReferenceHz (const dunmere::Product&);
int& tunerThresholdDb (const dunmere::Product&);

// Nearest allowed value, ties to the lower one.
int snapReferenceHz (int hz);
int snapFloorDb (int db);
} // namespace corvanel::appkit
