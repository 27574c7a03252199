#pragma once

#include <optional>

namespace dunmere
{
struct ChannelSpec;
struct LayoutOptions;

// What the processor asks of a product's channel engine.
struct ProductEngine
{
    virtual ~ProductEngine() = default;
    virtual int sync() = 0;
    virtual int currentParameterChannel() = 0;
    virtual void forgetCabinetText() = 0;
    virtual bool usesCabinetSlots() const = 0;
    virtual std::optional<float> channelBlend() const = 0;

    // The channel the engine's stored state names.
    virtual int currentChannel() const = 0;
};

namespace channels
{
// Fills the layout options from the default channel row and the fixed values of the channel definition.
void fillLayoutDefaults (const ChannelSpec&, LayoutOptions&);
} // namespace channels
} // namespace dunmere
