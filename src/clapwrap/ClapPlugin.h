#pragma once

#include "clapwrap/ClapAbi.h"

namespace clapwrap
{
// The descriptor of the one plug-in this library offers.
const clapabi::PluginDescriptor& pluginDescriptor();

// A new, uninitialised plug-in object around the processor that createPluginFilter makes,
// or null when the host object is unusable. The processor itself is made by the plug-in's init.
const clapabi::Plugin* createPlugin (const clapabi::Host* host);
} // namespace clapwrap
