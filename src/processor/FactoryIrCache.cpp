// The product's view of the factory rows, with the process-wide cache of their bytes. Apart
// from the table itself, so that the build's own tools link the table alone.
#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"
#include "processor/Product.h"

#include <map>
#include <mutex>
#include <vector>

namespace dunmere
{
namespace
{
std::shared_ptr<const juce::MemoryBlock> readRow (const juce::File& folder, int index)
{
    auto bytes = loadFactoryIr (folder, index);
    if (bytes == nullptr || bytes->getSize() == 0)
        return nullptr;
    return bytes;
}

// The rows of one factory folder for one product's sets list, read once.
using Rows = std::vector<FactoryIrView>;
std::shared_ptr<const Rows> rowsOf (const juce::File& folder, const juce::String& productId)
{
    static std::mutex lock;
    static std::map<juce::String, std::shared_ptr<const Rows>> cache;
    const auto key = productId + "\n" + folder.getFullPathName();
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (auto found = cache.find (key); found != cache.end())
            return found->second;
    }
    // Read outside the lock; a second reader at the same time reads the same files.
    const auto sets = factorySets (folder, productId);
    auto rows = std::make_shared<Rows>();
    for (int index = 0; index < factoryIrCount; ++index)
    {
        const auto& row = factoryIrTable()[(size_t) index];
        const auto path = juce::String ("IRs/") + row.category + "/" + row.file;
        FactoryIrView view;
        view.file = row.file;
        view.available = sets.isEmpty() || sets.contains (path);
        if (view.available)
            view.bytes = readRow (folder, index);
        rows->push_back (std::move (view));
    }
    const std::lock_guard<std::mutex> hold (lock);
    return cache.emplace (key, std::move (rows)).first->second;
}

// Rows read on demand after the first read, by product, folder and row.
struct Overrides
{
    std::mutex lock;
    std::map<std::pair<juce::String, int>, std::shared_ptr<const juce::MemoryBlock>> bytes;
};
Overrides& overrides()
{
    static Overrides o;
    return o;
}

juce::String overrideKey (const Product& product, const juce::File& folder)
{
    return juce::String (product.id) + "\n" + folder.getFullPathName();
}
} // namespace

bool factoryRowFits (const Product& product, int index) noexcept
{
    return isFactoryIrAvailable (index, product.kind);
}

FactoryIrView loadFactoryIr (const Product& product, int index)
{
    index = juce::jlimit (0, factoryIrCount - 1, index);
    if (! factoryRowFits (product, index))
        return {};
    const auto folder = factoryFolder (product.id);
    const auto rows = rowsOf (folder, product.id);
    auto view = (*rows)[(size_t) index];
    if (view.hasBytes())
        return view;
    if (view.available)
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> hold (o.lock);
        if (auto found = o.bytes.find ({ overrideKey (product, folder), index }); found != o.bytes.end())
            view.bytes = found->second;
        return view;
    }
    if (index != factoryIrFallback && factoryRowFits (product, factoryIrFallback))
        return loadFactoryIr (product, factoryIrFallback);
    return {};
}

bool factoryIrAvailable (const Product& product, int index)
{
    if (! factoryRowFits (product, index))
        return false;
    const auto folder = factoryFolder (product.id);
    if (! factoryIrFile (folder, index).existsAsFile())
        return false;
    if (auto bytes = readRow (folder, index))
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> hold (o.lock);
        o.bytes.emplace (std::make_pair (overrideKey (product, folder), index), std::move (bytes));
    }
    return true;
}
} // namespace dunmere
