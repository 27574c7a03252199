// The dashboard's own part of the developer web export. Developer builds only.
#include "editor/KestrineEditor.h"

#if QV_DEVELOPER_HOOKS

 #include "console/WebExport.h"
 #include "editor/CabinArt.h"
 #include "face/WebPExport.h"
 #include "processor/AmpProcessor.h"
 #include "processor/ChannelEngine.h"

namespace dunmere::kestrine
{
namespace
{
using face::webPoint;
using face::webRect;

// In design pixels: the badge box built from it is 123 on a side, and the mark's box, taken in by
// 0.3 of the radius on each side, is 86.1.
constexpr float medallionRadius = 61.5f;
// The medallion ring's spring (as MedallionRing::tick steps it) and the lamp's.
constexpr float ringStiffness = 220.0f, ringDamping = 30.0f;
constexpr float lampStiffness = 160.0f, lampDamping = 24.0f;

// A var made from the raw pointer takes its own reference, so the helpers below can return o.get()
// and let their Ptr go out of scope without losing the object.
juce::DynamicObject::Ptr newObject() { return new juce::DynamicObject(); }

// Seconds for a spring stepped at 60 Hz to cover 95 % of the way from `from` to `to` (at most 5).
float springSeconds (float stiffness, float damping, float from, float to)
{
    // The velocity is updated first and the value then moves by the new velocity. With stiffness
    // 220, going from 0 to 1, the first step gives velocity 220 / 60 = 3.67 and value 0.061. If
    // from equals to, the test holds at once and the result is one step, 1/60 s.
    constexpr float dt = 1.0f / 60.0f;
    float value = from, velocity = 0.0f;
    for (int step = 1; step <= 300; ++step)
    {
        velocity += ((to - value) * stiffness - velocity * damping) * dt;
        value += velocity * dt;
        if (std::abs (value - from) >= 0.95f * std::abs (to - from))
            return (float) step * dt;
    }
    // 300 steps of 1/60 s have passed without reaching 95 %, so the limit itself is reported.
    return 5.0f;
}

// A cabinet's name as the screen shows it: without a leading number ("3: Green Mars").
juce::String playingCabinetText (const juce::String& name)
{
    // The length comparison tells whether a number was really removed. Only then are the
    // separators after it trimmed as well: "3: Green Mars" leaves ": Green Mars" and then "Green
    // Mars". A name without a leading digit keeps any punctuation it starts with and loses only
    // its outer spaces.
    const auto rest = name.trimStart().trimCharactersAtStart ("0123456789");
    return rest.length() < name.trimStart().length() ? rest.trimCharactersAtStart (":.) ").trim() : name.trim();
}

juce::var springOf (float stiffness, float damping, const juce::String& how)
{
    // Rise and fall are each simulated from rest with the same stepping, so the exported times
    // follow from the two constants and need no upkeep of their own when those change.
    auto o = newObject();
    o->setProperty ("stiffness", stiffness);
    o->setProperty ("damping", damping);
    o->setProperty ("riseSeconds", springSeconds (stiffness, damping, 0.0f, 1.0f));
    o->setProperty ("fallSeconds", springSeconds (stiffness, damping, 1.0f, 0.0f));
    o->setProperty ("how", how);
    return o.get();
}

juce::var picture (juce::Point<float> at, juce::Rectangle<float> box)
{
    // Position and box are independent: x and y give the centre, while the radius written is the
    // full medallion's whichever box is passed, also for the smaller mark.
    auto o = newObject();
    o->setProperty ("x", at.x);
    o->setProperty ("y", at.y);
    o->setProperty ("box", webRect (box));
    o->setProperty ("radius", medallionRadius);
    return o.get();
}

// The warm backdrop of the still picture, in design pixels.
void paintStillBackdrop (juce::Graphics& g)
{
    // The upper gradient first covers the whole area; the second then paints over everything from
    // y = 520 down, where the first one ends. The glow is radial, centred at (836, 520), and fades
    // out 400 pixels from there.
    const juce::Rectangle<float> whole (0, 0, 1672, 941);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a2618), 0, 0, juce::Colour (0xff8a4a22), 0, 520, false));
    g.fillRect (whole);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a1d10), 0, 520, juce::Colour (0xff1c0f0b), 0, 941, false));
    g.fillRect (whole.withTop (520));
    auto glow = juce::ColourGradient (juce::Colour (0xff6b3519), 836, 520, juce::Colour (0xff2e1811).withAlpha (0.0f), 836, 120, true);
    g.setGradientFill (glow);
    // The opacity applies to the fill that is current, so it has to be set after the gradient and
    // put back to 1 before anything else is drawn with this context.
    g.setOpacity (0.6f);
    g.fillRect (whole);
    g.setOpacity (1.0f);
}
} // namespace

// The cabin's light sets are built in the background; the export waits for the picture.
bool KestrineEditor::readyForWebExport() { return lightSource.cabinPicture() != nullptr; }

// Fills world with what the web page needs to rebuild the dashboard, measured from the live
// components so that the layout is not written down twice. Two pieces of live state are changed on
// the way, the medallion's target and dash; both are put back, and each picture must be taken
// before its state is restored. The poster patch and the pose set at the end remain in place after
// the return.
void KestrineEditor::webExtras (const juce::File&, juce::DynamicObject&, juce::DynamicObject& world)
{
    auto& stage = getStage();

    // The medallion: its badge and its mark, then the lit picture and the lights.
    const auto medallionBox = medallion.getBounds().toFloat();
    const auto centre = medallionBox.getCentre();
    const auto badge = juce::Rectangle<float> (medallionRadius * 2, medallionRadius * 2).withCentre (centre);
    world.setProperty ("emblemFace", picture (centre, badge));
    world.setProperty ("emblemMark", picture (centre, badge.reduced (medallionRadius * 0.3f)));

    const float ringWas = medallion.target();
    // The medallion is driven to its lit end by ticking it here, since no frames run in the middle
    // of this call. The cap of 600 ticks keeps the loop finite should the spring not come to rest.
    medallion.setTarget (1.0f);
    for (int i = 0; i < 600 && medallion.moving(); ++i)
        medallion.tick();
    auto lit = newObject();
    // The sprite has to be written between the two settling loops, while the medallion still
    // stands fully lit.
    lit->setProperty ("sprite", writeSprite ("emblem-lit", stageSprite (medallion.getBounds(), { &medallion }), medallionBox));
    lit->setProperty ("box", webRect (medallionBox));
    world.setProperty ("emblem-lit", lit.get());
    // Back to the earlier target, again ticked until it rests, so that later pictures and the live
    // window do not show a lit medallion the export left behind.
    medallion.setTarget (ringWas);
    for (int i = 0; i < 600 && medallion.moving(); ++i)
        medallion.tick();

    auto lights = newObject();
    const juce::String how = "A spring without overshoot toward 1 while the pointer is over the medallion and 0 off it; "
                             "a press let go without moving opens the product's page, one that moves turns the wheel.";
    lights->setProperty ("lamp", springOf (lampStiffness, lampDamping, how));
    lights->setProperty ("ring", springOf (ringStiffness, ringDamping, how));
    world.setProperty ("lights", lights.get());
    world.setProperty ("emblemLit", webRect (medallionBox));

    world.setProperty ("windscreen", webRect (windscreen->getBounds().toFloat()));
    world.setProperty ("liveCabin", webRect (cabin != nullptr ? cabin->hotArea().toFloat() : juce::Rectangle<float>()));

    // The channel lever.
    auto& leverC = *channelLever;
    const auto leverBox = leverC.getBounds().toFloat();
    auto gears = newObject();
    gears->setProperty ("box", webRect (leverBox));
    // The horizontal places are fractions of the lever's width measured from its left edge, so
    // they move with the component when the layout changes.
    gears->setProperty ("slotX", leverBox.getX() + leverBox.getWidth() * 0.22f + 6.0f);
    juce::Array<juce::var> stops;
    juce::StringArray names { "PARK", "CLEAN", "DIRTY" };
    // The stops follow the lever's own count, while the list of names further down holds all three
    // words. An index past the names gives an empty string from StringArray, not an error.
    for (int i = 0; i < leverC.positionCount(); ++i)
    {
        auto s = newObject();
        s->setProperty ("name", names[i]);
        s->setProperty ("x", leverBox.getX() + leverBox.getWidth() * 0.28f);
        // stopY() answers in the lever's own coordinates; adding the box's top brings the stop
        // into the coordinates the other entries use.
        s->setProperty ("y", leverBox.getY() + leverC.stopY (i));
        s->setProperty ("at", i);
        stops.add (s.get());
    }
    gears->setProperty ("stops", stops);
    juce::Array<juce::var> nameList;
    for (const auto& n : names)
        nameList.add (n);
    gears->setProperty ("names", nameList);
    gears->setProperty ("capWidth", leverBox.getWidth() * 0.4f);
    gears->setProperty ("capHeight", 16.0f);
    gears->setProperty ("does", "Position 0 is the bypass with the channel kept; position i of 1 and 2 is channel i - 1 with the amp back in.");
    world.setProperty ("gears", gears.get());
    world.setProperty ("channelGears", gears.get());

    // The three effect columns.
    const auto capFile = writeSprite ("fader-cap", CabinArt::get().faderCap, {});
    // The cap sprite is written once above and its result is shared by all three columns. The
    // three arrays run in step with faders, so index 1 must remain the phaser in each of them.
    auto columns = newObject();
    const char* ids[3] { "delay", "phaser", "reverb" };
    const char* params[3] { "delay_mix", "phaser_mix", "reverb_mix" };
    const char* labels[3] { "DELAY", "PHASER", "REVERB" };
    for (int i = 0; i < 3; ++i)
    {
        auto& f = *faders[(size_t) i];
        const auto b = f.getBounds().toFloat();
        auto o = newObject();
        o->setProperty ("id", ids[i]);
        o->setProperty ("name", labels[i]);
        o->setProperty ("x", b.getX());
        o->setProperty ("y", b.getY());
        o->setProperty ("w", b.getWidth());
        o->setProperty ("h", b.getHeight());
        o->setProperty ("box", webRect (b));
        o->setProperty ("sprite", capFile);
        o->setProperty ("capLength", f.capSize);
        o->setProperty ("param", params[i]);
        o->setProperty ("percent", plainValue (params[i]));
        o->setProperty ("reading", i == 1 ? "The value / 100 from bottom to top; at the foot while phaser_on is off, a move up off the foot "
                                            "switches it on with the value and one back to the foot switches it off."
                                          : "The value / 100 from bottom to top.");
        // The cap takes up part of the column, so its centre can only move by the height less one
        // cap length: a column 200 high with a cap of 30 travels 170.
        o->setProperty ("travel", b.getHeight() - f.capSize);
        columns->setProperty (params[i], o.get());
    }
    world.setProperty ("columns", columns.get());

    auto knobs = newObject();
    auto comp = newObject();
    comp->setProperty ("id", "comp");
    comp->setProperty ("name", "COMP");
    comp->setProperty ("box", webRect (compKnob->getBounds().toFloat()));
    comp->setProperty ("sprite", "knob-tone");
    comp->setProperty ("param", "comp_threshold");
    comp->setProperty ("travel", "threshold / -48 dB: 0 dB fully left, -48 dB fully right");
    knobs->setProperty ("comp", comp.get());
    world.setProperty ("knobs", knobs.get());

    auto squeeze = newObject();
    const auto columnBox = column.getBounds().toFloat();
    squeeze->setProperty ("box", webRect (columnBox));
    // The slot is the lit column with a rim of 2 pixels on every side, so it is 4 wider and 4
    // higher than the box.
    squeeze->setProperty ("slot", webRect (columnBox.expanded (2.0f)));
    squeeze->setProperty ("across", columnBox.getWidth());
    squeeze->setProperty ("rangeDb", 20.0);
    squeeze->setProperty ("reads", "the compressor's gain reduction in dB");
    world.setProperty ("squeeze", squeeze.get());

    auto screenEntry = newObject();
    juce::String shows = "OFF";
    // "OFF" stands only when the cab_on parameter exists and is off; a product without that
    // parameter counts as having its cabinet on.
    if (plainValue ("cab_on") > 0.5f || face::findParameterOf (getAmp(), "cab_on") == nullptr)
    {
        shows = screen.getText();
        // The screen's text is polled and can still be empty at this point, in which case the name
        // comes from the engine's current slot. With another kind of engine, or none, the text
        // stays empty.
        if (auto* engine = dynamic_cast<channels::Engine*> (getAmp().getEngine()); shows.isEmpty() && engine != nullptr)
            shows = engine->channels().slotName (engine->channels().currentSlot());
        shows = playingCabinetText (shows);
    }
    screenEntry->setProperty ("shows", shows);
    screenEntry->setProperty ("id", "cabinet");
    screenEntry->setProperty ("box", webRect (screen.getBounds().toFloat()));
    screenEntry->setProperty ("format", "upper-case name, one line");
    screenEntry->setProperty ("readings", 1);
    screenEntry->setProperty ("readingPx", screen.getBounds().toFloat().getHeight());
    world.setProperty ("cabinetScreen", screenEntry.get());

    auto window = newObject();
    window->setProperty ("w", face::canvasWidth);
    window->setProperty ("h", face::canvasHeight);
    world.setProperty ("window", window.get());
    world.setProperty ("stills", juce::Array<juce::var> { "still.webp" });

    // The cabin's still render at scale 2, lit as the lever stands, then over the warm backdrop.
    const auto kept = dash;
    // The light is forced fully on or off instead of being taken as it stands, so a fade in
    // progress cannot end up in the picture. Stop 0 renders dark, stops 1 and 2 lit.
    dash.lit = channelLever->getPosition() > 0 ? 1.0f : 0.0f;
    juce::Image render (juce::Image::ARGB, face::canvasWidth * 2, face::canvasHeight * 2, true);
    {
        juce::Graphics g (render);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The cabin goes in first and the layers over it; the image starts out transparent, so
        // whatever neither covers stays see-through for the exported cabin set.
        if (cabin != nullptr)
            cabin->paintEntireComponent (g, false);
        layers.paintEntireComponent (g, false);
    }
    world.setProperty ("cabin", writeWebImageSet ("cabin", render, "cabin", 80.0f));
    juce::Image still (juce::Image::RGB, face::canvasWidth * 2, face::canvasHeight * 2, true);
    {
        juce::Graphics g (still);
        {
            // The scale must hold for the backdrop alone, which is given in design pixels. The
            // render is already twice the canvas size and would come out at four times if the
            // transform were still active when it is drawn.
            juce::Graphics::ScopedSaveState keep (g);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            paintStillBackdrop (g);
        }
        g.drawImageAt (render, 0, 0);
    }
    writeWebImage ("still.webp", still, 80.0f);
    // The forced light is undone before the repaint, so the window goes on with the state it had.
    dash = kept;
    stage.repaint();

    // The windscreen is the live place of the posters; the tour steps the lever through its stops.
    addPosterPatch ({ "windscreen", windscreen->getBounds().toFloat(), { windscreen.get(), &sky },
                      [ws = juce::Component::SafePointer<brisel::Windscreen> (windscreen.get())] {
                          // The callback can be run after the windscreen has been destroyed; the
                          // SafePointer then reads as null and an empty image is returned.
                          return ws != nullptr ? ws->getLandscapeImage() : juce::Image();
                      } });
    poseCount = channelLever->positionCount();
    // Notifying matters here: it runs the lever's onChange, so each pose really changes the amp.
    // Pose 0 sets the bypass, pose 1 selects entry 0 and pose 2 entry 1.
    pose = [this] (int i) { channelLever->moveTo (i, true); };
}
} // namespace dunmere::kestrine

#endif
