#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace dunmere::face
{
// Value kinds of the web face document, in design pixels of the canvas.
juce::var webRect (juce::Rectangle<float>);
juce::var webPoint (juce::Point<float>);
// "#" and red, green, blue, alpha as lower-case hex pairs.
juce::String webColour (juce::Colour);

// A place of the face that a page shows live. The "hole" poster leaves its parts out (the page
// shows through); the poster lays the place's frame under the face when the place gives one.
struct PosterPatch
{
    juce::String name;
    juce::Rectangle<float> box;
    std::vector<juce::Component*> parts;
    std::function<juce::Image()> frame;
};
} // namespace dunmere::face
