#pragma once

#include <juce_core/juce_core.h>

namespace dunmere
{
// Whether text from outside may be handed to the framework's XML reader: UTF-8 without NUL
// bytes, and no processing instruction after the opening declaration. The reader of this
// framework version runs past the end of broken UTF-8, and spins for ever on a processing
// instruction followed by text inside an element.
juce::Result checkXmlText (const void* data, size_t size);
} // namespace dunmere
