/*
 * Supplies tests with a ready product description and one sample brand. The constructor fills
 * facts from its arguments, and tests pass facts to the kit functions, so an id not used elsewhere
 * in the process gives a test its own store.
 */
#pragma once

#include "appkit/KitProduct.h"

#include <string>

namespace kittest
{
// A product of its own for one test: stores and caches live for the whole process.
struct TestProduct
{
    explicit TestProduct (std::string name, bool bass = false, const corvanel::appkit::BrandDetails* brand = nullptr)
        : id (std::move (name))
    {
        facts.id = id;
        facts.brand = brand;
        facts.bass = bass;
        facts.version = "1.0.0";
    }
    // Deleting the copy also leaves no implicit move, so facts keeps its address for as long as
    // the object lives.
    TestProduct (const TestProduct&) = delete;

    std::string id;
    corvanel::appkit::ProductFacts facts;
};

inline const corvanel::appkit::BrandDetails quorvelaBrand { "Brannoch",
                                                           "Quorvela Amp",
                                                           "quorvela-amp",
                                                           "https://brannoch.com/corvanel/guitar-amps/quorvela-amp",
                                                           "brannoch-quorvela-amp",
                                                           "quorvela-amp",
                                                           "",
                                                           0xff9778ff };
} // namespace kittest
