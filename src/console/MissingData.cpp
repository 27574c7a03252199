/*
 * Tells the user where absent data files belong, either as a whole editor with a fixed message or
 * as a banner floating over a working editor. The banner polls its text source on a timer, and
 * each tick passes the text through `place`, which rescans the host only when the text or the
 * layout stamp has changed. A scan walks the visible component tree, sorts what it meets into
 * obstacles and preferred rooms, and hands both to the free-rectangle search. The host owns the
 * banner's lifetime: the listener callbacks keep it in front and delete it when the host goes.
 */
#include "console/MissingData.h"

#include "processor/DataFolders.h"
#include "processor/Product.h"

#include <algorithm>

namespace dunmere::ui
{
// The first line break matters: `FactoryMissingEditor::paint` takes what stands before it as the
// title and the rest as the body. Text added in front of it becomes part of a one-line title.
juce::String missingDataMessage (const juce::String& n, const juce::StringArray& candidates)
{
    return n + " cannot find its data folder.\n\n" + "The packs, the cabinets and the pictures " + n
           + " plays are installed with it, in a folder of its own, and it is not there. It belongs here:\n\n"
           + candidates.joinIntoString ("\n") + "\n\n" + "Run the Brannoch " + n
           + " installer again. From a zip, copy its Factory folder to that place.";
}

// The text is put together once here, and `paint` only splits and draws it. The candidate folders
// are listed as they come, without a look at whether they exist. The product is kept by reference,
// so it has to outlive the editor.
FactoryMissingEditor::FactoryMissingEditor (juce::AudioProcessor& processor, const Product& p)
    : juce::AudioProcessorEditor (processor), product (p)
{
    const juce::String name (product.id);
    juce::StringArray folders;
    for (const auto& folder : factoryFolderCandidates (name))
        folders.add (folder.getFullPathName());
    text = missingDataMessage (name, folders);
    setSize (720, 420);
}

// Each size is clamped at zero, so a very small window gives empty boxes rather than negative
// ones. At 720 by 420 the column is 624 wide, the title 34 high, and the body starts at 88 and is
// 292 high, which leaves 40 pixels at the bottom.
void FactoryMissingEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff08080d));
    const int w = getWidth(), h = getHeight();
    const int column = std::max (0, w - 96);
    const int t = std::min (34, std::max (0, h - 80));
    const int lineBreak = text.indexOfChar ('\n');
    const auto title = lineBreak < 0 ? text : text.substring (0, lineBreak);
    const auto body = lineBreak < 0 ? juce::String() : text.substring (lineBreak + 1).trim();

    g.setColour (juce::Colour (0xffece9f6));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (title, 48, 40, column, t, juce::Justification::centredLeft, true);

    // What is left under the title is shared out with the gap first. At a height of 100 the title
    // gets 20, so nothing remains and both the gap and the body become 0.
    const int r = std::max (0, h - 80) - t;
    const int gap = std::min (14, r);
    g.setColour (juce::Colour (0xffa6a2bd));
    g.setFont (juce::Font (16.0f));
    g.drawFittedText (body, 48, 40 + t + gap, column, r - gap, juce::Justification::topLeft, 20, 1.0f);
}

// ---- the free-rectangle search ----

juce::Rectangle<int> largestFreeRectangle (juce::Rectangle<int> area, const std::vector<juce::Rectangle<int>>& obstacles)
{
    if (area.isEmpty())
        return {};
    // Compressed grid: cell edges at the area's and every obstacle's edges.
    std::vector<int> xs { area.getX(), area.getRight() }, ys { area.getY(), area.getBottom() };
    // Obstacles are clipped to the area first and those outside it are dropped. The grid lines
    // therefore stay within the area, and each stored edge is certain to be found in `xs` and `ys`
    // later.
    std::vector<juce::Rectangle<int>> inside;
    inside.reserve (obstacles.size());
    for (const auto& o : obstacles)
    {
        const auto c = o.getIntersection (area);
        if (c.isEmpty())
            continue;
        inside.push_back (c);
        xs.push_back (c.getX());
        xs.push_back (c.getRight());
        ys.push_back (c.getY());
        ys.push_back (c.getBottom());
    }
    if (inside.empty())
        return area;
    // Sorting and removing duplicates gives each grid cell a width and height above zero. The area
    // is not empty, so there is at least one column and one row.
    std::sort (xs.begin(), xs.end());
    xs.erase (std::unique (xs.begin(), xs.end()), xs.end());
    std::sort (ys.begin(), ys.end());
    ys.erase (std::unique (ys.begin(), ys.end()), ys.end());
    const int nx = (int) xs.size() - 1, ny = (int) ys.size() - 1;

    // Row by row (top to bottom), blocked columns counted from the obstacles' top and bottom
    // edges, and the free height above each column as a histogram (widths in pixels).
    struct Edge
    {
        int row, x0, x1, delta;
    };
    // The lower bound is an exact match, because each value looked up was pushed into the list
    // before it was sorted.
    auto indexOf = [] (const std::vector<int>& v, int value) {
        return (int) (std::lower_bound (v.begin(), v.end(), value) - v.begin());
    };
    // Each obstacle adds 1 to its columns at its top row and takes it away at its bottom row, so
    // overlapping obstacles are counted and a column is free again only when the count is back to
    // 0.
    std::vector<Edge> edges;
    edges.reserve (inside.size() * 2);
    std::vector<char> startsBelow ((size_t) ny + 1, 0);
    for (const auto& o : inside)
    {
        const int x0 = indexOf (xs, o.getX()), x1 = indexOf (xs, o.getRight());
        const int y0 = indexOf (ys, o.getY()), y1 = indexOf (ys, o.getBottom());
        edges.push_back ({ y0, x0, x1, 1 });
        edges.push_back ({ y1, x0, x1, -1 });
        startsBelow[(size_t) y0] = 1;
    }
    // The order within one row does not matter, as the counts are read only after the whole row's
    // edges are applied.
    std::sort (edges.begin(), edges.end(), [] (const Edge& a, const Edge& b) { return a.row < b.row; });

    std::vector<int> blocked ((size_t) nx, 0), heights ((size_t) nx, 0);
    std::vector<std::pair<int, int>> stack;  // first column, height
    stack.reserve ((size_t) nx + 1);
    juce::int64 bestArea = 0;
    juce::Rectangle<int> best;
    size_t e = 0;
    for (int j = 0; j < ny; ++j)
    {
        for (; e < edges.size() && edges[e].row == j; ++e)
            for (int i = edges[e].x0; i < edges[e].x1; ++i)
                blocked[(size_t) i] += edges[e].delta;
        // A free column grows by the row's pixel height and a blocked one falls back to 0. With
        // area 0,0,100,100 and an obstacle 40,0,20,50 the heights are 50,0,50 after the first row
        // and 100,50,100 after the second.
        const int rowHeight = ys[(size_t) j + 1] - ys[(size_t) j];
        for (int i = 0; i < nx; ++i)
            heights[(size_t) i] = blocked[(size_t) i] > 0 ? 0 : heights[(size_t) i] + rowHeight;
        // A rectangle that ends here and could grow into the next row is never the largest.
        if (j + 1 < ny && startsBelow[(size_t) j + 1] == 0)
            continue;
        // The stack holds bars of strictly rising height. In the example's last row the left bar
        // gives 40 by 100 = 4000, then the bar of height 50 spans the full width and gives 5000,
        // so the result is 0,50,100,50.
        stack.clear();
        const int bottom = ys[(size_t) j + 1];
        // The extra step at `nx` has height 0 and pops what is still on the stack, so bars that
        // reach the right edge are measured too.
        for (int i = 0; i <= nx; ++i)
        {
            const int hNow = i < nx ? heights[(size_t) i] : 0;
            // Each bar keeps the first column it spans; equal neighbours share one bar.
            int start = i;
            while (! stack.empty() && stack.back().second > hNow)
            {
                const auto [left, hTop] = stack.back();
                stack.pop_back();
                const int x0 = xs[(size_t) left], x1 = xs[(size_t) i];
                // The product is taken in 64 bits so that large areas do not overflow. The strict
                // comparison below keeps the first of two equal areas.
                const juce::int64 a = (juce::int64) hTop * (juce::int64) (x1 - x0);
                if (a > bestArea)
                {
                    bestArea = a;
                    best = { x0, bottom - hTop, x1 - x0, hTop };
                }
                // The shorter bar also fits under the taller one just popped, so it takes over
                // that bar's first column.
                start = left;
            }
            if (hNow > 0 && (stack.empty() || stack.back().second < hNow))
                stack.emplace_back (start, hNow);
        }
    }
    return best;
}

// ---- the banner ----

namespace
{
// A component opts in as a preferred place by setting this property on itself; without it the
// answer is false.
bool isRoom (const juce::Component& c) { return (bool) c.getProperties().getWithDefault ("missingFileRoom", false); }

// Walks the visible descendants with the transform from each one's parent to the host.
void collect (const juce::Component& parent, const juce::AffineTransform& toHost, const juce::Rectangle<int>& hostBounds,
              const juce::Component* banner, juce::int64 limit, std::vector<juce::Rectangle<int>>& obstacles,
              std::vector<juce::Rectangle<int>>& rooms)
{
    for (auto* child : parent.getChildren())
    {
        if (child == banner || ! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
            continue;
        // A point goes through the child's position, then the child's own transform, then the
        // parent's way to the host. Changing this order misplaces obstacles under scaled parents.
        const auto childToHost = child->isTransformed()
                                     ? juce::AffineTransform::translation ((float) child->getX(), (float) child->getY())
                                           .followedBy (child->getTransform())
                                           .followedBy (toHost)
                                     : juce::AffineTransform::translation ((float) child->getX(), (float) child->getY()).followedBy (toHost);
        // Rounding outwards makes an obstacle cover each pixel it touches, even partly.
        const auto inHost = child->getLocalBounds().toFloat().transformedBy (childToHost).getSmallestIntegerContainer();
        // A room is clipped to the host and not entered, so its own children do not count as
        // obstacles. It is reached only through parents larger than `limit`, since smaller ones
        // are not descended into.
        if (isRoom (*child))
        {
            rooms.push_back (inHost.getIntersection (hostBounds));
            continue;
        }
        // A small component blocks its whole box, while a larger one is taken as a container whose
        // background may be covered. In a host of 1200 by 800 the limit is 80000: a child of 300
        // by 200 blocks, one of 600 by 400 is searched for its children.
        const auto area = (juce::int64) child->getWidth() * (juce::int64) child->getHeight();
        if (area <= limit)
            obstacles.push_back (inHost);
        else
            collect (*child, childToHost, hostBounds, banner, limit, obstacles, rooms);
    }
}

// Mixes the subtree into the running hash. Each step depends on the value before it, so a change
// of child order shows as well. Hidden children are counted themselves, but their descendants are
// not, since `collect` does not look at those either.
void stampOf (const juce::Component& parent, juce::uint64& h)
{
    for (auto* child : parent.getChildren())
    {
        const auto b = child->getBounds();
        for (juce::int64 v : { (juce::int64) (juce::pointer_sized_int) child, (juce::int64) b.getX(), (juce::int64) b.getY(),
                               (juce::int64) b.getWidth(), (juce::int64) b.getHeight(),
                               (juce::int64) (child->isVisible() ? 1 : 0) + (isRoom (*child) ? 2 : 0),
                               (juce::int64) (child->isTransformed() ? 1 : 0) })
            h = (h ^ (juce::uint64) v) * 1099511628211ull;
        if (child->isVisible())
            stampOf (*child, h);
    }
}
} // namespace

// The caller gets a reference and must not delete it: the banner frees itself in
// `componentBeingDeleted`, and its destructor is private.
MissingFileBanner& MissingFileBanner::lay (juce::Component& host, std::function<juce::String()> textSource)
{
    auto* banner = new MissingFileBanner (host, std::move (textSource));
    return *banner;
}

MissingFileBanner::MissingFileBanner (juce::Component& hostIn, std::function<juce::String()> source)
    : host (&hostIn), textSource (std::move (source))
{
    // Clicks and keyboard focus pass the banner by, so the controls it covers stay usable.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    // The banner is added hidden, and the first `tick` shows it if there is text. That direct call
    // spares a wait of 250 ms for the first timer callback.
    host->addChildComponent (this);
    host->addComponentListener (this);
    tick();
    startTimer (250);
}

// The host pointer is already null when the host's deletion led here, as the listener was taken
// off then.
MissingFileBanner::~MissingFileBanner()
{
    if (host != nullptr)
        host->removeComponentListener (this);
}

// A fingerprint of what `findPlace` depends on: the host's size and the place, size, visibility
// and room flag of its components. Child pointers are mixed in, so swapping one component for
// another with the same bounds is noticed.
juce::int64 MissingFileBanner::layoutStamp() const
{
    juce::uint64 h = 1469598103934665603ull;
    if (host != nullptr)
    {
        const auto b = host->getLocalBounds();
        h = (h ^ (juce::uint64) (b.getWidth() * 65536 + b.getHeight())) * 1099511628211ull;
        // The banner's own bounds do not count.
        for (auto* child : host->getChildren())
        {
            // If the banner counted, placing it would change the stamp and bring on another scan.
            if (child == this)
                continue;
            const auto cb = child->getBounds();
            for (juce::int64 v : { (juce::int64) (juce::pointer_sized_int) child, (juce::int64) cb.getX(), (juce::int64) cb.getY(),
                                   (juce::int64) cb.getWidth(), (juce::int64) cb.getHeight(),
                                   (juce::int64) (child->isVisible() ? 1 : 0) + (isRoom (*child) ? 2 : 0) })
                h = (h ^ (juce::uint64) v) * 1099511628211ull;
            if (child->isVisible())
                stampOf (*child, h);
        }
    }
    return (juce::int64) h;
}

void MissingFileBanner::tick()
{
    const auto next = textSource != nullptr ? textSource() : juce::String();
    if (next.isNotEmpty())
    {
        // Compared before `text` is overwritten. The repaint is needed because a new text may land
        // on the same bounds, where `setBounds` alone draws nothing anew.
        const bool changed = next != text;
        text = next;
        // Placed before it is shown, so it does not appear for a moment at an outdated spot.
        place();
        if (changed)
            repaint();
        // The check avoids reordering the host's children on each tick; `false` leaves the
        // keyboard focus where it is.
        if (host != nullptr && host->getChildren().getLast() != this)
            toFront (false);
        setVisible (true);
    }
    else
    {
        // The last placement is kept, so the same text coming back over an unchanged layout needs
        // no new scan.
        text = next;
        setVisible (false);
    }
}

void MissingFileBanner::place()
{
    if (host == nullptr)
        return;
    const auto stamp = layoutStamp();
    // `placedOnce` covers the first call, when `placedStamp` still has its initial 0 and has no
    // placement behind it.
    if (placedOnce && stamp == placedStamp && text == placedText)
        return;
    setBounds (findPlace());
    placedOnce = true;
    placedStamp = stamp;
    placedText = text;
}

// Tries the flagged rooms first, then the whole host, then a fixed strip. It uses `host`
// unchecked, so it relies on the test in `place`.
juce::Rectangle<int> MissingFileBanner::findPlace()
{
    ++scans;
    const auto bounds = host->getLocalBounds();
    const auto limit = std::max<juce::int64> (2, (juce::int64) bounds.getWidth() * bounds.getHeight() / 12);
    std::vector<juce::Rectangle<int>> obstacles, rooms;
    obstacles.reserve (256);
    collect (*host, {}, bounds, this, limit, obstacles, rooms);
    // The first room with a free spot of at least 150 by 64 wins, not the one with the largest.
    for (const auto& room : rooms)
    {
        const auto r = largestFreeRectangle (room, obstacles);
        if (r.getWidth() >= 150 && r.getHeight() >= 64)
            return r;
    }
    const auto r = largestFreeRectangle (bounds.reduced (6), obstacles);
    if (! r.isEmpty())
        return r;
    // Reached when the host has no free spot at all. A strip 64 high goes 6 pixels above the
    // bottom edge: at a height of 800 it starts at 730. Below 77 the banner fills the host less
    // its margins, which at 76 is again 64 high.
    const int w = bounds.getWidth(), h = bounds.getHeight();
    if (h >= 77)
        return { bounds.getX() + 6, bounds.getY() + h - 70, std::max (0, w - 12), 64 };
    return { bounds.getX() + 6, bounds.getY() + 6, std::max (0, w - 12), std::max (0, h - 12) };
}

void MissingFileBanner::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const auto shape = b.toFloat().withSize ((float) b.getWidth() - 1.0f, (float) b.getHeight() - 1.0f);
    g.setColour (juce::Colour (0xff15151f).withAlpha (0.94f));
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (juce::Colour (0xffe06a6a));
    g.drawRoundedRectangle (shape, 6.0f, 2.0f);
    g.setColour (juce::Colour (0xffece9f6));
    g.setFont (juce::Font (14.0f));
    // One line per 16 pixels of inner height: a banner 64 high has 52 inside and takes 3 lines.
    // The scale of 1.0 keeps the letters from being squeezed.
    const int lines = std::max (1, (b.getHeight() - 12) / 16);
    g.drawFittedText (text, b.getX() + 10, b.getY() + 6, std::max (0, b.getWidth() - 20), std::max (0, b.getHeight() - 12),
                      juce::Justification::centred, lines, 1.0f);
}

// A move alone leaves the host's inner layout as it was. A hidden banner can wait, since `tick`
// places it before showing it.
void MissingFileBanner::componentMovedOrResized (juce::Component&, bool, bool resized)
{
    if (resized && isVisible())
        place();
}

void MissingFileBanner::componentChildrenChanged (juce::Component&)
{
    if (! isVisible() || host == nullptr)
        return;
    // Moving to the front changes the host's children and calls this method again; that inner call
    // finds the banner last, which ends the recursion.
    if (host->getChildren().getLast() != this)
        toFront (false);
    place();
}

// A JUCE component does not delete its children, so the banner does it here. Clearing `host` keeps
// the destructor from touching it, and nothing may follow `delete this`.
void MissingFileBanner::componentBeingDeleted (juce::Component&)
{
    host->removeComponentListener (this);
    host = nullptr;
    stopTimer();
    delete this;
}
} // namespace dunmere::ui
