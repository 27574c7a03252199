#include "clapwrap/ClapAbi.h"
#include "clapwrap/ClapPlugin.h"

#include <atomic>
#include <cstring>

namespace
{
using namespace clapabi;

// init and deinit may come in pairs more than once; the library is usable while any init is
// outstanding.
std::atomic<int> initCount { 0 };

const PluginFactory factory {
    [] (const PluginFactory* f) { return f == &factory ? 1u : 0u; },
    [] (const PluginFactory* f, std::uint32_t index) -> const PluginDescriptor*
    { return f == &factory && index == 0 ? &clapwrap::pluginDescriptor() : nullptr; },
    [] (const PluginFactory* f, const Host* host, const char* pluginId) -> const Plugin*
    {
        if (f != &factory || initCount.load() <= 0 || pluginId == nullptr
            || std::strcmp (pluginId, clapwrap::pluginDescriptor().id) != 0)
            return nullptr;
        return clapwrap::createPlugin (host);
    },
};

bool entryInit (const char*)
{
    ++initCount;
    return true;
}

void entryDeinit()
{
    for (auto n = initCount.load(); n > 0 && ! initCount.compare_exchange_weak (n, n - 1);)
        ;
}

const void* entryFactory (const char* id)
{
    if (initCount.load() <= 0 || id == nullptr || std::strcmp (id, pluginFactoryId) != 0)
        return nullptr;
    return &factory;
}
} // namespace

// The one symbol a host looks up; the plug-in code is otherwise built with hidden visibility.
extern "C" __attribute__ ((visibility ("default"))) const clapabi::PluginEntry clap_entry {
    clapabi::ourVersion,
    entryInit,
    entryDeinit,
    entryFactory,
};
