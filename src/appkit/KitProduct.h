#pragma once

#include <cstdint>
#include <string_view>

namespace corvanel::appkit
{
// A row of the maker's product table: the texts the chrome shows and links with.
struct BrandDetails
{
    std::string_view maker, displayName, slug, pageLink, campaign, siteId, spare;
    std::uint32_t accent = 0;
};

// What the kit needs to know of a product, handed over as plain values by whoever holds
// the product record. The texts must outlive every call (the product table's constants do).
struct ProductFacts
{
    std::string_view id;
    const BrandDetails* brand = nullptr;
    bool bass = false;
    std::string_view version;
    bool litByGuitar = false;  // default of "view_lit_by_guitar"

    // The folder name under "Amps": the brand's display name, else the id itself.
    std::string_view displayName() const noexcept { return brand != nullptr ? brand->displayName : id; }
};
} // namespace corvanel::appkit
