#pragma once

// The application kit's update checker, held here until it lands in the kit; it keeps the
// kit's names so that the processor does not change when it does.

#include "appkit/UpdateStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace corvanel::appkit
{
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
} // namespace corvanel::appkit
