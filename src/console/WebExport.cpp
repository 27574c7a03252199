// The developer export of the face for a web page. Developer builds only: a release build
// compiles none of this.
#include "console/Console.h"

#if QV_DEVELOPER_HOOKS

 #include "face/Picture.h"
 #include "face/WebPExport.h"
 #include "processor/AmpProcessor.h"
 #include "processor/ChannelEngine.h"
 #include "processor/Product.h"

namespace dunmere::face
{
namespace
{
constexpr float halfQualityOfSets = 80.0f, spriteQuality = 70.0f, posterHalfQuality = 70.0f;
// The emblem's glow spring: its stiffness and damping.
constexpr float emblemStiffness = 160.0f, emblemDamping = 24.0f;
const char* const stillWindowText = "still: the still the app ships, as its STILL mode shows it";

// A `var` made from the raw pointer takes its own reference, so the builders below can return
// `o.get()` although their `Ptr` goes away at the same moment.
juce::DynamicObject::Ptr newObject() { return new juce::DynamicObject(); }

juce::var pointsOf (const std::vector<juce::Point<float>>& points)
{
    juce::Array<juce::var> list;
    for (auto p : points)
        list.add (webPoint (p));
    return list;
}

juce::var ringOf (const ArtKnob::Pointer& p)
{
    auto o = newObject();
    o->setProperty ("inner", p.inner);
    o->setProperty ("outer", p.outer);
    o->setProperty ("width", p.width);
    return o.get();
}

// The control's plain value, range and name; a void var when the processor lacks it.
juce::var controlOf (AmpProcessor& amp, const juce::String& id)
{
    auto* p = amp.findParameter (id);
    if (p == nullptr)
        return {};
    const auto range = p->getNormalisableRange();
    auto o = newObject();
    o->setProperty ("param", id);
    o->setProperty ("value", p->convertFrom0to1 (p->getValue()));
    o->setProperty ("min", range.start);
    o->setProperty ("max", range.end);
    o->setProperty ("name", p->getName (64));
    return o.get();
}

// Like `controlOf` but for a single number, with the fallback standing in when the processor has
// no such parameter.
float plainOf (AmpProcessor& amp, const juce::String& id, float fallback)
{
    auto* p = amp.findParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

// Only the shown name changes; the lineup keeps the file name beside it. "old_4x12-b" becomes "old
// 4x12 b".
juce::String cabinetShownName (juce::String name) { return name.replaceCharacter ('-', ' ').replaceCharacter ('_', ' ').trim(); }

// The document as the page reads it: indented, numbers to 15 decimals, CR LF line ends.
juce::String documentText (const juce::var& document)
{
    // Line ends are first reduced to LF and then widened, so a CR LF already in the text does not
    // turn into CR CR LF.
    const auto text = juce::JSON::toString (document, false, 15);
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n") + "\r\n";
}

// Written as UTF-8 without a byte order mark. The null line end leaves the CR LF from
// `documentText` as it is.
bool writeText (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, nullptr);
}
} // namespace

juce::var webRect (juce::Rectangle<float> r)
{
    auto o = newObject();
    o->setProperty ("x", r.getX());
    o->setProperty ("y", r.getY());
    o->setProperty ("w", r.getWidth());
    o->setProperty ("h", r.getHeight());
    return o.get();
}

juce::var webPoint (juce::Point<float> p)
{
    auto o = newObject();
    o->setProperty ("x", p.x);
    o->setProperty ("y", p.y);
    return o.get();
}

// Red, green, blue, then alpha, two digits each, which differs from JUCE's order with alpha first:
// `0xffece9f6` comes out as "#ece9f6ff". The padding keeps small values at two digits, so 8 gives
// "08".
juce::String webColour (juce::Colour c)
{
    auto hex = [] (juce::uint8 v) { return juce::String::toHexString ((int) v).paddedLeft ('0', 2); };
    return "#" + hex (c.getRed()) + hex (c.getGreen()) + hex (c.getBlue()) + hex (c.getAlpha());
}

// What one running export gathers over several timer callbacks. `exportForWeb` creates it and
// `finishWebExport` takes it away; in between, a non-null `webExport` means an export is under
// way, which the writers below test first.
struct Console::WebExport
{
    juce::File folder;
    juce::DynamicObject::Ptr document = newObject();
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> spriteBounds;
    std::vector<PosterPatch> patches;
    // File names relative to the export folder. They end up in the document's "failed" list and
    // decide what `done.txt` says.
    juce::StringArray failed;
    juce::var firstPoster;
    juce::Array<juce::var> posters;
    juce::String window { stillWindowText };
};

// Adds nothing itself. `exportForWeb` calls it before it lists the poster patches and the sprite
// bounds, so what is added to either during the call still reaches the document.
void Console::webExtras (const juce::File&, juce::DynamicObject&, juce::DynamicObject&) {}

juce::var Console::writeWebImageSet (const juce::String& baseName, const juce::Image& image, const juce::String& key, float halfQuality)
{
    if (webExport == nullptr)
        return {};
    auto entry = writeWebPSet (webExport->folder, baseName, image, key, halfQuality);
    // A failed set counts as three missing files, and the caller still gets an entry with their
    // names. The document keeps its shape, and the failed list tells which files are not there.
    if (entry.isVoid())
    {
        for (auto suffix : { ".webp", "@1x.webp", "@half.webp" })
            webExport->failed.add (baseName + suffix);
        return webPSetEntry (baseName, key);
    }
    return entry;
}

// False means either that no export runs or that the write failed; only the second is recorded.
bool Console::writeWebImage (const juce::String& name, const juce::Image& image, float quality)
{
    if (webExport == nullptr)
        return false;
    const bool written = writeWebP (webExport->folder.getChildFile (name), image, quality);
    if (! written)
        webExport->failed.add (name);
    return written;
}

// The returned path is the same whether or not the write succeeded. Empty bounds mark an image
// without a fixed place on the stage, and it is left out of the bounds list.
juce::String Console::writeSprite (const juce::String& name, const juce::Image& image, juce::Rectangle<float> bounds)
{
    const auto file = "sprites/" + name + ".webp";
    writeWebImage (file, image, spriteQuality);
    if (webExport != nullptr && ! bounds.isEmpty())
        webExport->spriteBounds.emplace_back (name, bounds);
    return file;
}

// Patches count only while an export runs. One handed over earlier is dropped.
void Console::addPosterPatch (PosterPatch patch)
{
    if (webExport != nullptr)
        webExport->patches.push_back (std::move (patch));
}

// Looks again every 100 ms while tries remain, so a `triesLeft` of 50 waits about five seconds at
// most. After that the face is exported as it stands, with a note in the log.
void Console::startWebExport (const juce::File& folder, int triesLeft)
{
    if (! readyForWebExport() && triesLeft > 0)
    {
        // The timer call can arrive after the console is gone, so the weak token is tested before
        // `this` is used.
        juce::Timer::callAfterDelay (100, [token = std::weak_ptr<bool> (alive), this, folder, triesLeft] {
            if (token.lock() != nullptr)
                startWebExport (folder, triesLeft - 1);
        });
        return;
    }
    if (! readyForWebExport())
        juce::Logger::writeToLog ("web export: the face was not ready; exporting it as it is");
    exportForWeb (folder);
}

// Runs in one go up to the first poster; the poses then continue through timer callbacks, and
// `finishWebExport` writes the document. The function therefore returns before the export is
// complete when there are poses to shoot.
void Console::exportForWeb (const juce::File& folder)
{
    if (webExport != nullptr)
        return;  // one export at a time
    // Must exist before the first image is written, because the writers take the folder from it
    // and do nothing without it.
    webExport = std::make_shared<WebExport>();
    webExport->folder = folder;
    // A failure is only logged here. The image writes that fail as a result put their names on the
    // failed list.
    if (! folder.createDirectory())
        juce::Logger::writeToLog ("web export: cannot make " + folder.getFullPathName());
    folder.getChildFile ("done.txt").deleteFile();  // an earlier export's mark must not stand for this one

    // The cabin picture at scale 2.
    juce::Image cabin;
    // A `Picture` renders itself at the doubled scale; another kind of backdrop is captured
    // through a component snapshot at the same scale.
    if (auto* picture = dynamic_cast<Picture*> (backdrop.get()))
        cabin = picture->renderAt (2.0f);
    else
        cabin = backdrop->createComponentSnapshot (backdrop->getLocalBounds(), true, 2.0f);
    writeWebImageSet ("cabin", cabin, "cabin", halfQualityOfSets);

    // The art the widgets draw with.
    for (const auto& [name, image] : artList)
        if (image.isValid())
            writeSprite (name, image, {});

    // The object keeps its properties in the order they were first set, and that order goes into
    // the written text. Setting a key again changes its value but not its place, which the
    // placeholders further down rely on.
    auto& d = *webExport->document;
    d.setProperty ("format", "dunmere-web-face");
    d.setProperty ("schema", 4);
    d.setProperty ("stage", webRect ({ 0.0f, 0.0f, (float) canvasWidth, (float) canvasHeight }));
    d.setProperty ("cabinScale", 2.0);
    d.setProperty ("drive", webRect (layout.driveKnob));

    const std::vector<juce::Point<float>> keys (layout.switchCentres.begin(), layout.switchCentres.end());
    const std::vector<juce::Point<float>> holes (layout.buttonCentres.begin(), layout.buttonCentres.end());
    d.setProperty ("keys", pointsOf (keys));
    // A layout without a switch width of its own falls back to the button size.
    d.setProperty ("keySize", layout.switchWidth > 0.0f ? layout.switchWidth : layout.buttonSize);
    d.setProperty ("holes", pointsOf (holes));
    d.setProperty ("holeKeySize", layout.buttonSize);

    juce::Array<juce::var> sliderRects, sliderNames;
    for (const auto& r : layout.sliders)
        sliderRects.add (webRect (r));
    for (const auto& r : { layout.reverb, layout.delay, layout.cabinet })
        sliderNames.add (webRect (r));
    d.setProperty ("sliders", sliderRects);
    d.setProperty ("sliderNames", sliderNames);
    d.setProperty ("sliderCapAngle", layout.sliderAngle);
    d.setProperty ("sliderCapLength", layout.sliderCapSize);
    d.setProperty ("faderCapLength", layout.faderCapSize);
    d.setProperty ("faderCapSquash", layout.faderSquash);

    d.setProperty ("inMeter", webRect (layout.inputMeter));
    d.setProperty ("inFader", webRect (layout.inputFader));
    d.setProperty ("outMeter", webRect (layout.outputMeter));
    d.setProperty ("outFader", webRect (layout.outputFader));
    d.setProperty ("tuner", webRect (layout.tuner));
    // Lamp places come from the components themselves, not from the layout.
    juce::Array<juce::var> lampRects;
    for (auto& lamp : lamps)
        lampRects.add (webRect (lamp->getBounds().toFloat()));
    d.setProperty ("lamps", lampRects);

    d.setProperty ("emblemFace", pointsOf (layout.emblemPoints));
    d.setProperty ("emblemMark", webRect (emblem.getBounds().toFloat()));

    // The lit emblem, when the product ships its art.
    if (const auto lit = loadArtImage (artProduct, "emblem-lit.webp"); lit.isValid())
    {
        // The same box serves as the sprite's entry in the bounds list and as the "box" of this
        // object, so both agree.
        const auto box = emblem.getBounds().toFloat();
        auto o = newObject();
        o->setProperty ("sprite", writeSprite ("emblem-lit", lit, box));
        o->setProperty ("box", webRect (box));
        o->setProperty ("lamp", webColour (emblem.glowColour));
        auto lights = newObject();
        lights->setProperty ("stiffness", emblemStiffness);
        lights->setProperty ("damping", emblemDamping);
        lights->setProperty ("riseSeconds", emblem.glowRiseSeconds());
        lights->setProperty ("fallSeconds", emblem.glowRiseSeconds());
        auto lightsRoot = newObject();
        lightsRoot->setProperty ("mark", lights.get());
        o->setProperty ("lights", lightsRoot.get());
        o->setProperty ("how", "The lit picture is laid over the badge with its opacity following the glow spring, "
                               "toward 1 under the pointer and 0 off it.");
        d.setProperty ("emblemLit", o.get());
    }
    else
        d.setProperty ("emblemLit", false);

    d.setProperty ("version", webRect (layout.version));
    d.setProperty ("load", webRect (layout.cpu));
    d.setProperty ("memory", webRect (layout.memory));
    d.setProperty ("preset", webRect (layout.preset));
    d.setProperty ("gateDoor", webRect (layout.gate));
    d.setProperty ("limiterDoor", webRect (layout.limiter));
    d.setProperty ("gateDoorAngle", layout.gateAngle);
    d.setProperty ("limiterDoorAngle", layout.limiterAngle);
    d.setProperty ("emblemFace", pointsOf (layout.emblemPoints));  // already set: keeps its first place

    auto meterDots = newObject();
    meterDots->setProperty ("count", layout.meterDots);
    meterDots->setProperty ("size", layout.meterDotSize);
    d.setProperty ("meterDots", meterDots.get());
    d.setProperty ("lampDot", layout.lampSize);
    d.setProperty ("readingPx", layout.statusTextSize);
    d.setProperty ("readingsFit", 0.85);
    d.setProperty ("tunerStrip", layout.strobeBox.getHeight());

    auto dial = newObject();
    dial->setProperty ("pivot", webPoint (layout.needleCentre));
    dial->setProperty ("reach", layout.needleRadius);
    dial->setProperty ("sweep", layout.needleAngle);
    dial->setProperty ("window", webRect (layout.strobeBox));
    d.setProperty ("tunerDial", dial.get());

    d.setProperty ("lineup", webLineup());

    auto boost = newObject();
    boost->setProperty ("param", "out_boost");
    boost->setProperty ("levels", juce::Array<juce::var> { -3, 0, 3, 6, 9 });
    auto* boostParam = amp.findParameter ("out_boost");
    // The fallback of 3 applies only when the processor has no boost parameter.
    boost->setProperty ("default", boostParam != nullptr ? (double) amp.defaultFor (*boostParam) : 3.0);
    d.setProperty ("boostLevel", boost.get());

    d.setProperty ("look", webLook());

    // The widget sprites, in this order, before the product's own keys.
    const std::pair<const char*, juce::Component*> widgets[] {
        { "tuner", tunerFace.get() },         { "gate", legends[gateLegend].get() },     { "limiter", legends[limiterLegend].get() },
        { "version", legends[versionLegend].get() }, { "preset", legends[presetLegend].get() }, { "load", legends[cpuLegend].get() },
        { "memory", legends[memoryLegend].get() },
    };
    for (const auto& [name, component] : widgets)
    {
        // The sprite is drawn at twice the size while its bounds stay in stage units: a widget of
        // 120 by 40 gives an image of 240 by 80 listed as 120 by 40.
        const auto area = component->getBoundsInParent();
        writeSprite (name, stageSprite (area, { component }), area.toFloat());
    }
    // The visible history buttons share one sprite that spans their union; hidden ones neither
    // widen it nor get drawn.
    juce::Rectangle<int> history;
    std::vector<juce::Component*> shown;
    for (auto& b : historyButtons)
        if (b->isVisible())
        {
            history = history.isEmpty() ? b->getBounds() : history.getUnion (b->getBounds());
            shown.push_back (b.get());
        }
    if (! history.isEmpty())
    {
        // Starts out transparent, so the gaps between buttons stay open. With a union starting at
        // x 10, a button at x 30 is drawn at pixel 40.
        juce::Image image (juce::Image::ARGB, history.getWidth() * 2, history.getHeight() * 2, true);
        juce::Graphics g (image);
        for (auto* b : shown)
            g.drawImageAt (stageSprite (b->getBoundsInParent(), { b }), (b->getX() - history.getX()) * 2, (b->getY() - history.getY()) * 2);
        writeSprite ("history", image, history.toFloat());
    }

    auto world = newObject();
    // The object is shared and not copied, so what `webExtras` adds to it afterwards still shows
    // in the document.
    d.setProperty ("world", world.get());
    webExtras (folder, d, *world);

    const bool posterSize = stage.getWidth() > 0 && stage.getHeight() > 0;
    // Empty values hold the places of the poster keys. `finishWebExport` fills them in, and takes
    // the presence of "posterWindow" as the sign that the stage had a size.
    if (posterSize)
        for (auto key : { "poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow" })
            d.setProperty (key, "");
    // Also a placeholder: the real list is known only after the last pose.
    d.setProperty ("posters", juce::Array<juce::var>());
    juce::Array<juce::var> patchList;
    for (const auto& p : webExport->patches)
    {
        auto o = webRect (p.box);
        // `webRect` returns a shared object, so the name joins the four numbers of the same entry.
        o.getDynamicObject()->setProperty ("name", p.name);
        patchList.add (o);
    }
    d.setProperty ("posterPatches", patchList);
    auto bounds = newObject();
    for (const auto& [name, r] : webExport->spriteBounds)
        bounds->setProperty (name, webRect (r));
    d.setProperty ("spriteBounds", bounds.get());

    // Without a stage size the main poster is skipped and the export goes straight on to the
    // poses.
    if (! posterSize)
    {
        poseNext (folder, 0);
        return;
    }
    shootPoster (folder, "poster", [token = std::weak_ptr<bool> (alive), this, folder] {
        if (token.lock() != nullptr)
            poseNext (folder, 0);
    });
}

// Paints the given parts alone, without what lies behind them, into a transparent image of twice
// the area's size. The area is in stage coordinates; an empty one gives an invalid image.
juce::Image Console::stageSprite (juce::Rectangle<int> area, std::initializer_list<juce::Component*> parts)
{
    if (area.isEmpty())
        return {};
    juce::Image image (juce::Image::ARGB, area.getWidth() * 2, area.getHeight() * 2, true);
    juce::Graphics g (image);
    // Moves the area's corner to the origin and then doubles. With an area starting at 90,30, a
    // part at 100,40 begins at pixel 20,20.
    g.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (2.0f));
    for (auto* c : parts)
    {
        // Restores the transform after each part, so one part's position does not carry over to
        // the next.
        juce::Graphics::ScopedSaveState keep (g);
        // Local coordinates to the stage's: the position, then the part's own transform.
        g.addTransform (juce::AffineTransform::translation ((float) c->getX(), (float) c->getY()).followedBy (c->getTransform()));
        // The `true` makes JUCE ignore the component's own alpha, so a faded part is drawn at full
        // strength.
        c->paintEntireComponent (g, true);
    }
    return image;
}

// Describes the channels, their controls and the cabinets. With an engine of another type the cast
// gives null: the channels are still listed from the spec, but without held values, and the
// cabinet list stays empty.
juce::var Console::webLineup()
{
    auto lineup = newObject();
    juce::Array<juce::var> channelList;
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    const auto& spec = channelSpec();
    // Both parameters are required, since the type is used below without a further null check.
    const bool hasReverb = amp.findParameter ("reverb_mix") != nullptr && amp.findParameter ("reverb_type") != nullptr;
    const bool hasDelay = amp.findParameter ("delay_mix") != nullptr;
    for (int c = 0; c < (int) spec.channels.size(); ++c)
    {
        const auto& entry = spec.channels[(size_t) c];
        auto o = newObject();
        o->setProperty ("name", juce::String (entry.name));
        o->setProperty ("pack", juce::String (entry.capture != nullptr ? entry.capture : ""));
        // Maps each measurement id to the channel's default. Knobs with an empty id have nothing
        // to store and are passed over.
        auto held = newObject();
        if (engine != nullptr)
            for (int k = 0; k < engine->channels().knobNames (c).size(); ++k)
                if (const auto id = engine->channels().measurementId (c, k); id.isNotEmpty())
                    held->setProperty (id, engine->channels().channelDefault (c, id));
        o->setProperty ("held", held.get());
        o->setProperty ("pair", spec.paired);
        o->setProperty ("hot", entry.flag);
        if (hasReverb)
        {
            // Reverb, delay and drive are read from the processor as it is now, not from the
            // channel, so the channels of one export carry the same values here.
            o->setProperty ("reverb", amp.findParameter ("reverb_type")->getCurrentValueAsText());
            o->setProperty ("reverbMix", plainOf (amp, "reverb_mix", 0.0f));
        }
        if (hasDelay)
            o->setProperty ("delayMix", plainOf (amp, "delay_mix", 0.0f));
        o->setProperty ("drive", controlOf (amp, "preamp_gain"));

        // Tone controls of the channel, and where the face shows them (the console's own cell layout).
        const auto controls = toneControls (c);
        juce::Array<juce::var> tones;
        for (int k = 0; k < controls.parameterIds.size(); ++k)
        {
            auto control = controlOf (amp, controls.parameterIds[k]);
            // A control the processor lacks is left out, so the list can be shorter than the
            // channel's own. The name from the channel then replaces the parameter's.
            if (control.isVoid())
                continue;
            control.getDynamicObject()->setProperty ("name", controls.names[k]);
            tones.add (control);
        }
        o->setProperty ("tones", tones);

        const auto cells = layCellsFor (c);
        // The current channel uses the live switch table; for the others one is built from their
        // descriptions. Without an engine each channel is treated as current.
        const bool current = engine == nullptr || c == engine->currentChannel();
        const auto descriptions = choiceDescriptions (c);
        const auto table = current ? switchTable : buildSwitchTable (descriptions, layout.switchLabelLists, c, reservedSwitches, buttonNames);
        juce::Array<juce::var> toneKeys;
        for (const auto& cell : cells.tones)
        {
            auto key = newObject();
            key->setProperty ("box", webRect (cell.knob));
            key->setProperty ("label", webRect (cell.label));
            key->setProperty ("icon", cell.name.trim().toLowerCase());
            key->setProperty ("text", cell.name);
            key->setProperty ("tone", cell.index);
            key->setProperty ("param", cell.parameterId);
            toneKeys.add (key.get());
        }
        juce::Array<juce::var> switchKeys;
        const char* const filterParams[2] { "cab_hpf_on", "cab_lpf_on" };
        for (int i = 0; i < (int) cells.cells.size(); ++i)
        {
            const auto& cell = cells.cells[(size_t) i];
            auto key = newObject();
            key->setProperty ("box", webRect (cell.button));
            key->setProperty ("label", webRect (cell.label));
            key->setProperty ("text", cell.text);
            // Cells before `firstSwitchCell` are the filter buttons and have no table entry. With
            // a value of 2, cells 0 and 1 give -2 and -1 and go to the filter branch, while cell 2
            // takes table entry 0.
            const int entryIndex = i - cells.firstSwitchCell;
            if (entryIndex >= 0 && entryIndex < (int) table.size())
            {
                const auto& entry = table[(size_t) entryIndex];
                // The words of the choice a press would set. A negative `pressValue` names no
                // choice, so the text stays empty and "says" is the label alone.
                juce::String value;
                for (const auto& d : descriptions)
                    if (d.slot == entry.slot && entry.pressValue >= 0)
                        value = d.choices[entry.pressValue];
                key->setProperty ("dark", entry.inactive || ! cell.active);
                key->setProperty ("says", value.isNotEmpty() ? entry.label + "  " + value : entry.label);
                key->setProperty ("own", entry.button);
                // An entry with a negative slot belongs to no choice parameter and gets no
                // "param".
                if (entry.slot >= 0)
                    key->setProperty ("param", choiceParameterId (entry.slot));
            }
            else
            {
                // The limit keeps the index within the two filter parameters.
                const int control = juce::jlimit (0, 1, i);
                key->setProperty ("control", control);
                key->setProperty ("param", filterParams[control]);
                // The switch is read as a plain value and counts as on above one half. A missing
                // parameter reads as 0 and so as off.
                const bool lit = plainOf (amp, filterParams[control], 0.0f) > 0.5f;
                key->setProperty ("lit", lit);
                key->setProperty ("off", ! lit);
            }
            switchKeys.add (key.get());
        }
        auto face = newObject();
        face->setProperty ("tones", toneKeys);
        face->setProperty ("toneScale", cells.toneScale);
        face->setProperty ("keys", switchKeys);
        face->setProperty ("keyScale", cells.switchScale);
        face->setProperty ("frame", webRect (cells.frame));
        o->setProperty ("face", face.get());

        juce::Array<juce::var> switchList;
        for (const auto& d : descriptions)
        {
            auto sw = newObject();
            sw->setProperty ("name", d.name);
            juce::Array<juce::var> values;
            for (const auto& v : d.choices)
                values.add (v);
            sw->setProperty ("values", values);
            sw->setProperty ("opening", d.defaultChoice);
            // The parameter holds a float, so it is rounded to the nearest choice index: 1.98
            // becomes 2. Without the parameter the opening choice is given.
            sw->setProperty ("held", (int) std::lround (plainOf (amp, choiceParameterId (d.slot), (float) d.defaultChoice)));
            switchList.add (sw.get());
        }
        o->setProperty ("switches", switchList);
        channelList.add (o.get());
    }
    lineup->setProperty ("channels", channelList);

    juce::Array<juce::var> cabinets;
    juce::var current;
    // Zero slots without an engine also keep the loop below from using the null pointer.
    const int slots = engine != nullptr ? engine->channels().slotCount() : 0;
    for (int n = 0; n < slots; ++n)
    {
        auto o = newObject();
        const auto name = engine->channels().slotName (n);
        o->setProperty ("file", name);
        o->setProperty ("name", cabinetShownName (name));
        o->setProperty ("folder", "factory");
        // The current cabinet is the same object as its entry in the list. If no slot matches,
        // "cabinet" is written as a void value.
        if (n == engine->channels().currentSlot())
            current = o.get();
        cabinets.add (o.get());
    }
    lineup->setProperty ("cabinet", current);
    lineup->setProperty ("cabinets", cabinets);
    // At least 2, even with one cabinet or none.
    lineup->setProperty ("cabSteps", std::max (2, slots));
    auto delay = newObject();
    delay->setProperty ("division", plainOf (amp, "delay_div", 0.0f));
    delay->setProperty ("bpm", plainOf (amp, "delay_bpm", 120.0f));
    lineup->setProperty ("delay", delay.get());
    return lineup.get();
}

// Collects the colours and measures the page draws with. Some come from the console's style and
// look, others are literals set here and do not follow a change of style.
juce::var Console::webLook()
{
    const auto accent = webColour (style.accent);
    auto o = newObject();
    // The console's knobs draw the kit's default pointer.
    o->setProperty ("drivePointer", ringOf (ArtKnob::Pointer {}));
    o->setProperty ("tonePointer", ringOf (ArtKnob::Pointer {}));
    // Written by hand in the same order as `webColour` gives, with alpha last.
    o->setProperty ("pointerColour", "#d9c8ffff");
    o->setProperty ("pointerGlow", accent);
    o->setProperty ("handLight", webColour (juce::Colour (colours::accentSoft)));
    auto ink = newObject();
    ink->setProperty ("words", webColour (style.ink));
    ink->setProperty ("values", webColour (look.text));
    ink->setProperty ("state", webColour (style.dim));
    ink->setProperty ("edge", webColour (juce::Colours::black.withAlpha (0.6f)));
    ink->setProperty ("shade", webColour (juce::Colours::black.withAlpha (0.35f)));
    ink->setProperty ("weight", 1.0);
    ink->setProperty ("leastAlpha", 0.85);
    ink->setProperty ("edgeDrop", 1.0);
    o->setProperty ("ink", ink.get());
    o->setProperty ("labelLilac", webColour (look.face));
    auto px = newObject();
    px->setProperty ("px11", 17.9609375);
    px->setProperty ("px13", 21.2265625);
    px->setProperty ("px15", 24.4921875);
    px->setProperty ("px16", 26.125001907348633);
    o->setProperty ("labelPx", px.get());
    o->setProperty ("keyTracking", 0.04);
    auto tuner = newObject();
    // One base colour serves several tuner texts, which differ only in alpha, so a change here
    // shifts the note, the idle and quiet states and the numbers together.
    const juce::Colour base (0xffece9f6);
    tuner->setProperty ("off", accent);
    tuner->setProperty ("on", webColour (juce::Colour (colours::accentSoft)));
    tuner->setProperty ("note", webColour (base));
    tuner->setProperty ("inTune", webColour (juce::Colour (tunercolours::inTune)));
    tuner->setProperty ("idle", webColour (base.withAlpha (0.35f)));
    tuner->setProperty ("quiet", webColour (base.withAlpha (0.8f)));
    tuner->setProperty ("numbers", webColour (base.withAlpha (0.6f)));
    tuner->setProperty ("tick", webColour (juce::Colour (0xff5a5470)));
    tuner->setProperty ("centreTick", webColour (juce::Colour (colours::accentSoft)));
    tuner->setProperty ("majorTickAlpha", 0.9);
    tuner->setProperty ("minorTickAlpha", 0.4);
    tuner->setProperty ("needleWarmsToOrangeByCents", 50.0);
    o->setProperty ("tuner", tuner.get());
    return o.get();
}

// Takes the stage twice, once whole and once with the patches' parts hidden, and puts live frames
// under the second where it can. It runs synchronously and calls `then` last, so the next pose
// cannot alter the stage while the shots are taken.
void Console::shootPoster (const juce::File& folder, const juce::String& name, std::function<void()> then)
{
    juce::ignoreUnused (folder);
    if (webExport == nullptr)
        return;
    const auto whole = stage.getLocalBounds();
    const auto raw = stage.createComponentSnapshot (whole, true, 1.0f);
    // The face with the live places' parts left out.
    std::vector<std::pair<juce::Component*, bool>> hidden;
    for (const auto& p : webExport->patches)
        for (auto* c : p.parts)
            if (c != nullptr)
            {
                // The old visibility is stored before hiding, as a part may have been hidden
                // already.
                hidden.emplace_back (c, c->isVisible());
                c->setVisible (false);
            }
    auto hole = stage.createComponentSnapshot (whole, true, 1.0f);
    // Going backwards matters when a part belongs to two patches. It is recorded first as visible
    // and then as hidden, and the reverse order ends with the first record, so it is shown again.
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
        it->first->setVisible (it->second);
    // A patch without parts has nothing to hide, so its rectangle is cleared to transparent
    // instead.
    for (const auto& p : webExport->patches)
        if (p.parts.empty())
            hole.clear (p.box.getSmallestIntegerContainer());

    // The poster: the live frames under the face where they can be had, else the face as it paints.
    juce::StringArray missed;
    juce::Image framed (juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true);
    bool anyFrame = false;
    {
        juce::Graphics g (framed);
        for (const auto& p : webExport->patches)
        {
            // A patch may have no frame source or one that gives nothing; its name then goes to
            // the missed list and drawing continues with the next.
            const auto frame = p.frame != nullptr ? p.frame() : juce::Image();
            if (! frame.isValid())
            {
                missed.add (p.name);
                continue;
            }
            g.drawImage (frame, p.box, juce::RectanglePlacement::stretchToFit);
            anyFrame = true;
        }
        // The face goes on top of the frames, which show through wherever hiding the parts or
        // clearing a box left it transparent.
        g.drawImageAt (hole, 0, 0);
    }
    // With no frame at all the untouched snapshot is used, so the poster has no open holes.
    const auto poster = anyFrame ? framed : raw;
    const auto set = writeWebImageSet (name, poster, name == "poster" ? juce::String ("poster") : name, posterHalfQuality);
    // The still and the hole pictures are made once, with the main poster. Later poses only append
    // their set to the list.
    if (name == "poster")
    {
        webExport->firstPoster = set;
        auto& d = *webExport->document;
        const auto still = writeWebImageSet ("poster-still", raw, "posterStill", posterHalfQuality);
        const auto holed = writeWebImageSet ("poster-hole", hole, "posterHole", posterHalfQuality);
        d.setProperty ("posterStill", still);
        d.setProperty ("posterHole", holed);
        if (webExport->patches.empty())
            webExport->window = stillWindowText;
        else
        {
            juce::StringArray names;
            for (const auto& p : webExport->patches)
                names.add (p.name);
            // Says how the poster came about: with patches "a" and "b" and no frame for "b" the
            // text is "live: a, b; where a place's frame could not be had: b".
            webExport->window = "live: " + names.joinIntoString (", ");
            if (! missed.isEmpty())
                webExport->window << "; where a place's frame could not be had: " << missed.joinIntoString (", ");
        }
    }
    else
        webExport->posters.add (set);
    if (then)
        then();
}

// Strikes one pose, waits for it to settle, shoots it and calls itself for the next. With a
// `poseCount` of 2 it writes "poster-0" and "poster-1" and then finishes; without a pose function
// it finishes at once.
void Console::poseNext (const juce::File& folder, int i)
{
    if (webExport == nullptr)
        return;
    if (i >= poseCount || pose == nullptr)
    {
        finishWebExport (folder);
        return;
    }
    pose (i);
    // The token is tested after the wait and again after the shot, since the console may go away
    // at either point.
    juce::Timer::callAfterDelay (poseWaitMs, [token = std::weak_ptr<bool> (alive), this, folder, i] {
        if (token.lock() == nullptr)
            return;
        shootPoster (folder, "poster-" + juce::String (i), [token, this, folder, i] {
            if (token.lock() != nullptr)
                poseNext (folder, i + 1);
        });
    });
}

void Console::finishWebExport (const juce::File& folder)
{
    // Moving the state out leaves `webExport` null, so a second call returns early and a new
    // export may start.
    auto state = std::move (webExport);
    if (state == nullptr)
        return;
    auto& d = *state->document;
    // Copies the main poster's entries to the top level of the document, where they replace the
    // placeholders of the same name.
    if (auto* first = state->firstPoster.getDynamicObject())
        for (const auto& [key, value] : first->getProperties())
            d.setProperty (key, value);
    if (d.hasProperty ("posterWindow"))
        d.setProperty ("posterWindow", state->window);
    d.setProperty ("posters", state->posters);

    const auto places = folder.getChildFile ("places.json");
    // The files that could not be written, so that a page can tell a partial export.
    juce::Array<juce::var> failedList;
    for (const auto& f : state->failed)
        failedList.add (f);
    // This list is fixed before the document is written. If `places.json` itself fails, its name
    // can appear in `done.txt` only.
    d.setProperty ("failed", failedList);
    if (! writeText (places, documentText (juce::var (state->document.get()))))
        state->failed.add ("places.json");

    // "done" only when every file is there; otherwise what is missing.
    const auto mark = state->failed.isEmpty() ? juce::String ("done\r\n") : "failed\r\n" + state->failed.joinIntoString ("\r\n") + "\r\n";
    // Written last, so a reader that waits for it finds the other files already dealt with. After
    // a failure it holds "failed" and then one file name per line.
    writeText (folder.getChildFile ("done.txt"), mark);
}
} // namespace dunmere::face

#endif
