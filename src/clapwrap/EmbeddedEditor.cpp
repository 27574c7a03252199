#include "clapwrap/EmbeddedEditor.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace clapwrap
{
std::unique_ptr<EmbeddedEditor> EmbeddedEditor::create (juce::AudioProcessor& processor, double hostScale, ResizeRequest request)
{
    auto* editor = processor.createEditorIfNeeded();
    if (editor == nullptr)
        return nullptr;
    return std::unique_ptr<EmbeddedEditor> (new EmbeddedEditor (processor, editor, hostScale, std::move (request)));
}

EmbeddedEditor::EmbeddedEditor (juce::AudioProcessor& p, juce::AudioProcessorEditor* editor, double scale, ResizeRequest request)
    : processor (p), content (editor), hostScale (acceptableScale (scale) ? scale : 0.0), requestResize (std::move (request))
{
    setOpaque (true);
    {
        const juce::ScopedValueSetter<bool> guard (resizingContent, true);
        content->setScaleFactor ((float) (totalScale() / pixelScale()));
        addAndMakeVisible (*content);
        content->setTopLeftPosition (0, 0);
    }
    lastEditorSize = { content->getWidth(), content->getHeight() };
    fitToEditor();
}

EmbeddedEditor::~EmbeddedEditor()
{
    // A menu the editor opened must not outlive it, and the processor forgets it before it goes.
    juce::PopupMenu::dismissAllActiveMenus();
    processor.editorBeingDeleted (content.get());
    content.reset();
}

double EmbeddedEditor::pixelScale() const
{
    if (auto* peer = getPeer())
        return std::max (0.01, peer->getPlatformScaleFactor());
    auto& desktop = juce::Desktop::getInstance();
    if (auto* display = desktop.getDisplays().getPrimaryDisplay())
        return std::max (0.01, display->scale / (double) desktop.getGlobalScaleFactor());
    return 1.0;
}

double EmbeddedEditor::totalScale() const { return hostScale > 0.0 ? hostScale : pixelScale(); }

bool EmbeddedEditor::acceptableScale (double scale) { return std::isfinite (scale) && scale >= 0.25 && scale <= 8.0; }

juce::Rectangle<int> EmbeddedEditor::boundsForEditor() const
{
    return getLocalArea (content.get(), content->getLocalBounds()).withPosition (0, 0);
}

void EmbeddedEditor::fitToEditor()
{
    const juce::ScopedValueSetter<bool> guard (resizingSelf, true);
    setBounds (boundsForEditor().withPosition (getPosition()));
}

void EmbeddedEditor::size (std::uint32_t& width, std::uint32_t& height) const
{
    width = (std::uint32_t) std::max (1L, std::lround (content->getWidth() * totalScale()));
    height = (std::uint32_t) std::max (1L, std::lround (content->getHeight() * totalScale()));
}

bool EmbeddedEditor::resizable() const { return content->isResizable(); }

clapabi::GuiResizeHints EmbeddedEditor::hints() const
{
    clapabi::GuiResizeHints h {};
    h.can_resize_horizontally = h.can_resize_vertically = resizable();
    if (auto* c = content->getConstrainer(); c != nullptr && resizable() && c->getFixedAspectRatio() > 0.0)
    {
        // The ratio as the smallest pair of whole numbers within a part in ten thousand.
        constexpr std::uint32_t unit = 10000;
        const auto w = (std::uint32_t) std::lround (c->getFixedAspectRatio() * unit);
        const auto d = std::gcd (w, unit);
        h.preserve_aspect_ratio = true;
        h.aspect_ratio_width = w / d;
        h.aspect_ratio_height = unit / d;
    }
    return h;
}

juce::Point<int> EmbeddedEditor::editorSizeFor (std::uint32_t width, std::uint32_t height) const
{
    const auto s = totalScale();
    return { (int) std::lround ((double) width / s), (int) std::lround ((double) height / s) };
}

// The editor's limits and fixed aspect ratio, as the framework's own wrappers apply them.
juce::Point<int> EmbeddedEditor::constrained (juce::Point<int> want) const
{
    auto* c = content->getConstrainer();
    if (c == nullptr)
        return { std::max (1, want.x), std::max (1, want.y) };

    const auto minW = (double) c->getMinimumWidth(), maxW = (double) c->getMaximumWidth();
    const auto minH = (double) c->getMinimumHeight(), maxH = (double) c->getMaximumHeight();
    auto w = std::clamp ((double) want.x, minW, maxW);
    auto h = std::clamp ((double) want.y, minH, maxH);
    // A size within a pixel of the ratio is taken as it is, so that an adjusted size asks for
    // no further change.
    if (const auto ratio = c->getFixedAspectRatio(); ratio > 0.0 && std::abs (w - h * ratio) > 1.0)
    {
        // The side that is too long for the ratio gives way.
        if (w / h > ratio)
        {
            w = h * ratio;
            if (w > maxW || w < minW)
            {
                w = std::clamp (w, minW, maxW);
                h = w / ratio;
            }
        }
        else
        {
            h = w / ratio;
            if (h > maxH || h < minH)
            {
                h = std::clamp (h, minH, maxH);
                w = h * ratio;
            }
        }
    }
    return { std::max (1, (int) std::lround (w)), std::max (1, (int) std::lround (h)) };
}

bool EmbeddedEditor::adjust (std::uint32_t& width, std::uint32_t& height) const
{
    if (! resizable())
        return false;
    const auto fit = constrained (editorSizeFor (width, height));
    const auto s = totalScale();
    width = (std::uint32_t) std::max (1L, std::lround (fit.x * s));
    height = (std::uint32_t) std::max (1L, std::lround (fit.y * s));
    return true;
}

void EmbeddedEditor::applyEditorSize (juce::Point<int> editorSize)
{
    {
        const juce::ScopedValueSetter<bool> guard (resizingContent, true);
        content->setSize (editorSize.x, editorSize.y);
    }
    lastEditorSize = editorSize;
    fitToEditor();
}

bool EmbeddedEditor::setHostSize (std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0)
        return false;
    if (resizable())
        applyEditorSize (constrained (editorSizeFor (width, height)));
    std::uint32_t w = 0, h = 0;
    size (w, h);
    // Rounding between the host's pixels and the editor's units may leave one pixel.
    return std::abs ((long) w - (long) width) <= 1 && std::abs ((long) h - (long) height) <= 1;
}

void EmbeddedEditor::setHostScale (double scale)
{
    hostScale = acceptableScale (scale) ? scale : 0.0;
    {
        const juce::ScopedValueSetter<bool> guard (resizingContent, true);
        content->setScaleFactor ((float) (totalScale() / pixelScale()));
        content->setBounds (content->getBounds().withPosition (0, 0));
    }
    fitToEditor();
    repaint();
}

bool EmbeddedEditor::embedInto (unsigned long x11Window)
{
    if (x11Window == 0)
        return false;
    if (isOnDesktop())
        removeFromDesktop();
    setTopLeftPosition (0, 0);
    addToDesktop (0, (void*) (juce::pointer_sized_uint) x11Window);
    // The display the window landed on may scale differently from the one assumed before.
    setHostScale (hostScale);
    return getPeer() != nullptr;
}

void EmbeddedEditor::childBoundsChanged (juce::Component* child)
{
    if (child != content.get() || resizingContent)
        return;

    // The editor changed its own size (its corner, its own layout): the host's window follows,
    // or the editor goes back to the size the host knows.
    const juce::Point<int> now { content->getWidth(), content->getHeight() };
    if (now == lastEditorSize)
        return;
    std::uint32_t w = 0, h = 0;
    size (w, h);
    if (! requestResize || requestResize (w, h))
    {
        lastEditorSize = now;
        fitToEditor();
    }
    else
        applyEditorSize (lastEditorSize);
}

void EmbeddedEditor::resized()
{
    if (! resizingSelf && content != nullptr)
        content->setTopLeftPosition (0, 0);
}

void EmbeddedEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
} // namespace clapwrap
