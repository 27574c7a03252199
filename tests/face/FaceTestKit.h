#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace facetest
{
// A mouse event on a component that is not on the desktop; screen positions equal local ones
// offset by the component's position.
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {},
                               juce::Point<float> down = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, false };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

inline juce::MouseWheelDetails wheel (float dy, bool reversed = false)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// Paints a component alone into a cleared image at scale 1.
inline juce::Image render (juce::Component& c, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    if (! background.isTransparent())
        g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}

// Saves an image for a person to look at when QV_FACE_GALLERY names a folder.
inline void keepForViewing (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QV_FACE_GALLERY", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Records hook calls as a compact text, e.g. "B C0.50 E".
struct Calls
{
    juce::String text;
    void add (const juce::String& s) { text += (text.isEmpty() ? "" : " ") + s; }
};
} // namespace facetest
