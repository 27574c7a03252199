#pragma once

#include "face/ArtFiles.h"
#include "scene/KestrineGl.h"

namespace dunmere::kestrine
{
// The renderer of the 3D view takes its pictures, assets and texts through this bundle.
using KestrineGl = ::scene::KestrineGl;

// The three loaders over an art file set, each holding its own copy of the set. Pictures are
// straight-alpha RGBA rows, top to bottom.
KestrineGl::Art artOf (const worlds::Files& files);
// The product's shipped art with its "craft" folder.
KestrineGl::Art craftArt();
} // namespace dunmere::kestrine
