/*
 * Connects the editor's controls to the amp and keeps the dashboard moving. wireControls() creates
 * the shared Wiring state and installs the callbacks; startLiveUpdate() relies on that state and
 * starts the frames, and each paced frame then updates the dashboard and the lamps. Parameter
 * changes come back through followers that move controls without notifying, so the lever does not
 * write back what it has just been told. The cabinet screen keeps an offered choice apart from the
 * selected one until a click takes it.
 */
#include "editor/Wiring.h"

#include "appkit/LinkOpener.h"
#include "console/ConsoleMenus.h"
#include "editor/DashboardLamps.h"
#include "editor/KestrineEditor.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"
#include "processor/UserIrLibrary.h"
#include "processor/Workspace.h"

#include <cmath>
#include <optional>

namespace dunmere::kestrine
{
// The knob's travel runs against the sign of the threshold: 0 dB gives 0, -12 dB gives 0.25 and
// -48 dB gives 1. Anything above 0 or below -48 dB stays at the nearer end.
float compTravel (float thresholdDb) { return juce::jlimit (0.0f, 1.0f, thresholdDb / -48.0f); }
// The inverse within the range, so travel 0.25 gives -12 dB again; the travel is clamped before
// scaling.
float compThresholdAt (float travel) { return juce::jlimit (0.0f, 1.0f, travel) * -48.0f; }
float mixTravel (float percent) { return juce::jlimit (0.0f, 1.0f, percent / 100.0f); }

juce::String mixText (const juce::RangedAudioParameter* p)
{
    // The stored value is normalised, so it is first converted to the parameter's own range and
    // then rounded to a whole number. A missing parameter reads "0%".
    const float v = p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
    return juce::String (juce::roundToInt (v)) + "%";
}

juce::String shortCabinetName (const juce::String& name)
{
    // Only a number before the first ": " is dropped: "3: Green Mars" gives "Green Mars", while
    // "Warm: Dark" stays whole because its head is not all digits. A colon at the very start, or
    // none at all, also leaves the name alone.
    const int colon = name.indexOf (": ");
    if (colon <= 0)
        return name;
    const auto head = name.substring (0, colon);
    return head.containsOnly ("0123456789") ? name.substring (colon + 2) : name;
}

int leverPositionFor (bool parked, int channel, int positions)
{
    // Stop 0 is the parked one, so channel 0 sits at stop 1. With three stops, channel 4 would ask
    // for 5 and gets 2. The inner jmax keeps the upper limit from falling below 0 when the lever
    // has no stops.
    return juce::jlimit (0, juce::jmax (0, positions - 1), parked ? 0 : channel + 1);
}

// The tuner parameter is looked up once and kept; if there is none, tunerOn() answers false.
ProcessorInputs::ProcessorInputs (AmpProcessor& a) : amp (a), tuner (a.findParameter ("tuner_on")) {}

int ProcessorInputs::lightQuery() { return amp.lightQuery(); }
float ProcessorInputs::takePeak() { return amp.getLiveReadings().takePeak(); }
float ProcessorInputs::takeSqueeze() { return amp.getLiveReadings().takeSqueeze(); }
float ProcessorInputs::levelDb() { return amp.getOutputLevelDb(); }
bool ProcessorInputs::tunerOn() { return tuner != nullptr && tuner->convertFrom0to1 (tuner->getValue()) > 0.5f; }
float ProcessorInputs::tunerFrequency() { return amp.getTunerReadout().shownFrequency(); }
float ProcessorInputs::tunerReference() { return (float) amp.getTunerReference(); }
bool ProcessorInputs::tunerMuted() { return amp.getLiveReadings().tunerMuted(); }
float ProcessorInputs::tunerNeedle() { return amp.getTunerReadout().shownCents(); }
bool ProcessorInputs::audioRunning() { return amp.getLiveReadings().isRunning(); }

// ---------------------------------------------------------------------------------------------

struct KestrineEditor::Wiring
{
    Wiring (KestrineEditor& e)
        : inputs (e.getAmp()), live (e.dash, inputs, &e.lightSets, &e.lightSource)
    {
    }
    // Members are built in the order they are declared, and live is constructed with inputs, so
    // inputs has to stay above it.
    ProcessorInputs inputs;
    LiveDashboard live;
    FramePacer pacer;
    bool parked = false;
    std::vector<std::unique_ptr<face::ParameterFollower>> attachments;
    // The index of the cabinet being offered on the screen but not yet selected; -1 means nothing
    // is offered.
    int pendingCabinet = -1;
    LeverLamps lamps;
    std::array<face::PushButton*, 6> buttons {};
    // The last drawn state of the buttons, packed as frame() packs it. The packed value cannot be
    // -1, because bits 6 and 7 are not both set in it for a register index of 0 or more, so the
    // first frame repaints the buttons.
    int buttonState = -1;
    // Declared last and therefore destroyed first: the frame callback uses the members above and
    // must stop before they go.
    std::unique_ptr<juce::VBlankAttachment> frames;
};

// The deletion sits here because Wiring is a complete type only after the definition above.
void KestrineEditor::WiringEnd::operator() (Wiring* w) const { delete w; }

namespace
{
channels::Channels* cabinetStore (AmpProcessor& amp)
{
    // The cast gives null both for a missing engine and for one of another kind, so callers have a
    // single case to check.
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    return engine != nullptr ? &engine->channels() : nullptr;
}

void setAsGesture (juce::AudioProcessorParameter* p, float normalised)
{
    // A value that is already set opens no gesture, so putting the lever on a stop whose bypass
    // state already holds sends the host nothing.
    if (p == nullptr || std::abs (p->getValue() - normalised) < 1e-7f)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}
} // namespace

// These three read through wiring without a check, so wireControls() must have run before they are
// called.
LiveDashboard& KestrineEditor::liveDashboard() { return wiring->live; }
int KestrineEditor::pendingCabinet() const { return wiring->pendingCabinet; }
bool KestrineEditor::isParked() const { return wiring->parked; }

void KestrineEditor::wireControls()
{
    // This comes before any callback is installed, since the lambdas below reach their state
    // through wiring, some of them as early as the initial updates in this method.
    wiring.reset (new Wiring (*this));
    auto& amp = getAmp();

    // The hot spots that open menus.
    const auto clickOf = [this] (const juce::String& id, std::function<void()> action)
    {
        // The action replaces an existing onClick only. A missing child, one that is not a Spot,
        // or a spot without a click action is left as it is.
        if (auto* s = dynamic_cast<Spot*> (child (id)); s != nullptr && s->onClick)
            s->onClick = std::move (action);
    };
    const char* plates[3] { "delay-plate", "phaser-plate", "reverb-plate" };
    for (int i = 0; i < 3; ++i)
        clickOf (plates[i], [this, i] { showEffectMenu (i); });

    // The lever and the bypass parameter.
    auto* bypass = amp.getBypassParameter();
    channelLever->onChange = [this, bypass] (int p)
    {
        // Parking changes the bypass alone, so the channel is still there on return. Any other
        // stop first lifts the bypass if it is set and then selects entry p - 1; stop 2, for
        // instance, is entry 1.
        if (p == 0)
        {
            setAsGesture (bypass, 1.0f);
            return;
        }
        if (wiring->parked)
            setAsGesture (bypass, 0.0f);
        endTapTempo();
        selectEngineEntry (p - 1);
        refreshSlots();
    };
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (bypass))
    {
        auto a = std::make_unique<face::ParameterFollower> (
            *ranged,
            [this] (float v)
            {
                // parked is updated before the repaint and the lever's position are worked out,
                // because both the stop below and later calls of slotsRefreshed() depend on it.
                wiring->parked = v > 0.5f;
                layers.repaint();
                const int channel = getAmp().getEngine() != nullptr ? getAmp().getEngine()->currentChannel() : 0;
                const int wanted = leverPositionFor (wiring->parked, channel, channelLever->positionCount());
                // A lever in the player's hand is not pulled away. The move is made without
                // notifying, otherwise onChange would select a channel in answer to a mere report
                // of the bypass.
                if (! channelLever->isDragging() && wanted != channelLever->getPosition())
                    channelLever->moveTo (wanted, false);
            },
            nullptr);
        a->sendInitialUpdate();
        wiring->attachments.push_back (std::move (a));
    }

    // The compressor knob runs the threshold backwards.
    if (auto* threshold = amp.findParameter ("comp_threshold"))
    {
        auto a = std::make_unique<face::ParameterFollower> (
            *threshold,
            [this] (float v)
            {
                const float u = compTravel (v);
                // The knob's own change returns here through the parameter. The small tolerance
                // ignores that echo, including its rounding, so the knob is not set again while it
                // is being turned.
                if (std::abs (u - compKnob->getValue()) >= 0.000001f)
                    compKnob->setValue (u);
            },
            nullptr);
        // Moving the unique_ptr into attachments later does not move the follower itself, so this
        // pointer stays good for the knob's callbacks for as long as wiring keeps the list.
        auto* raw = a.get();
        compKnob->onBegin = [raw] { raw->beginGesture(); };
        compKnob->onChange = [raw] (float k) { raw->setValueAsPartOfGesture (compThresholdAt (k)); };
        compKnob->onEnd = [raw] { raw->endGesture(); };
        // The default goes from normalised to decibels and then to travel, so resetting the knob
        // lands on the parameter's default in spite of the reversed direction.
        compKnob->defaultValue = compTravel (threshold->convertFrom0to1 (threshold->getDefaultValue()));
        raw->sendInitialUpdate();
        wiring->attachments.push_back (std::move (a));
    }

    // The faders' value texts and menus (the phaser's own wiring adds its own text).
    const char* params[3] { "delay_mix", "phaser_mix", "reverb_mix" };
    const char* names[3] { "DELAY", "PHASER", "REVERB" };
    for (int i = 0; i < 3; ++i)
    {
        auto& f = *faders[(size_t) i];
        auto* p = amp.findParameter (params[i]);
        if (p == nullptr || ! f.isEnabled())
            continue;
        if (i != 1)
            sayLeverAs (f, names[i], [p] (float) { return mixText (p); });
        f.onRightClick = [this, i] (const juce::MouseEvent&) { showEffectMenu (i); };
    }

    // The gain-reduction column.
    column.reductionSource = [&amp] { return std::abs (amp.getMeters().compGainReduction.load (std::memory_order_relaxed)); };

    // The cabinet screen, readout and what the sketch shows.
    screen.textSource = [this] {
        // Each poll of the screen also refreshes the readout, so the two show the same text
        // without a timer for the second.
        auto text = readoutText();
        readout.setText (text);
        return text;
    };
    screen.onScroll = [this] (int d) { scrollCabinet (d); };
    screen.onTake = [this] { takeCabinet(); };
    screen.onMenu = [this] { showCabinetMenu(); };

    // The medallion's link.
    openLink = [] (const juce::String& link) { corvanel::appkit::openLink (link); };
    // A plain click on the windscreen: the window sections of the settings menu.
    windowMenu = [this] {
        endTapTempo();
        juce::PopupMenu menu;
        addWindowSections (menu);
        // An installed opener takes the menu over; without one it is shown as an ordinary
        // asynchronous menu inside the editor.
        if (auto& open = face::consoleDialogs().open)
            open (std::move (menu), {});
        else
            menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this));
    };

    // The lever's sign lamps and the faces of the history and register buttons.
    // The marks sit where the sign spots are.
    wiring->lamps.position = [this] { return channelLever->getPosition(); };
    getStage().addAndMakeVisible (wiring->lamps);
    const char* labels[6] { "UNDO", "REDO", "A", "B", "C", "D" };
    // Buttons are recognised by their text, and the first match for a label keeps the place. The
    // index then carries the meaning everywhere: 0 and 1 are undo and redo, 2 to 5 the registers A
    // to D.
    for (auto* c : getStage().getChildren())
        if (auto* b = dynamic_cast<face::PushButton*> (c))
            for (int i = 0; i < 6; ++i)
                if (b->getText() == labels[i] && wiring->buttons[(size_t) i] == nullptr)
                {
                    wiring->buttons[(size_t) i] = b;
                    b->painter = [this, b, i] (juce::Graphics& g, juce::Rectangle<float> r, bool, float) {
                        ButtonFace face;
                        face.label = b->getText();
                        face.enabled = buttonEnabled (i);
                        face.pressed = b->isPressed();
                        // Undo and redo are not lit; a register is lit while it is the active one,
                        // so "C" at index 4 answers to register 2.
                        face.lit = i >= 2 && getAmp().getWorkspace().active() == i - 2;
                        face.focused = b->hasKeyboardFocus (false);
                        paintButtonFace (g, r, face);
                    };
                }
    // The lamps were added on top of the stage above, so the name tag is raised again afterwards;
    // false leaves the keyboard focus where it is.
    getNameTag().toFront (false);
}

void KestrineEditor::slotsRefreshed (int channel)
{
    // Every channel change comes through here (the lever, the host, a preset, undo and redo, a
    // register, a program change): the lever follows unless the player holds it.
    if (wiring == nullptr || channelLever == nullptr)
        return;
    const int wanted = leverPositionFor (wiring->parked, channel, channelLever->positionCount());
    if (! channelLever->isDragging() && wanted != channelLever->getPosition())
        channelLever->moveTo (wanted, false);
}

// Undo and redo depend on the history of the active register, not on a common one, so switching
// registers can change both. With two registers in the workspace, A and B are enabled while C and
// D are not.
bool KestrineEditor::buttonEnabled (int i)
{
    auto& workspace = getAmp().getWorkspace();
    const auto& history = workspace.history (workspace.active());
    if (i == 0)
        return ! history.undo.empty();
    if (i == 1)
        return ! history.redo.empty();
    return i - 2 < workspace.count();
}

void KestrineEditor::startLiveUpdate()
{
    auto& live = wiring->live;
    // What the GL thread asks, answered from atomics the frames keep current.
    auto* link = &live.link;
    // The flag's address is fetched here, on the calling thread; the callback itself only loads
    // the flag and does not go through the editor.
    windscreen->monitoringSource = [flag = &getAmp().getLiveReadings().runningFlag()] { return flag->load() != 0; };
    windscreen->levelSource = [link] { return link->take(); };

    // The live update: the 3D view, steering, repaints and the frames.
    live.windscreen = windscreen.get();
    live.drive = drive;
    if (const auto glow = CabinArt::get().lampGlowBounds; ! glow.isEmpty())
    {
        // The side is the glow's diagonal plus 2 pixels at each end, so the square holds the glow
        // at any angle. A glow of 60 by 80 has a half diagonal of 50 and gives a side of 104.
        const float side = 2.0f * (std::hypot (glow.getWidth() / 2.0f, glow.getHeight() / 2.0f) + 2.0f);
        live.glowArea = juce::Rectangle<float> (side, side).withCentre ({ 836.0f, 577.0f }).getSmallestIntegerContainer();
    }
    live.state.steerFixed = fixedSteerValue != 0.0f;
    live.stillMode = stillPictureMode();
    live.steerTotal = [this] { return windscreen->steer.total(); };
    live.setSteerInput = [this] (float v) { windscreen->steer.setPart (brisel::Steer::a, v); };
    live.showSky = [this] (bool show)
    {
        if (sky.isVisible() != show)
            sky.setVisible (show);
    };
    live.repaint = [this] (LiveDashboard::Area area, juce::Rectangle<int> r)
    {
        juce::Component* c = area == LiveDashboard::Area::sky       ? static_cast<juce::Component*> (&sky)
                             : area == LiveDashboard::Area::layers  ? static_cast<juce::Component*> (&layers)
                             : area == LiveDashboard::Area::picture ? static_cast<juce::Component*> (cabin)
                                                                    : nullptr;
        // An area with no component here, or a cabin that does not exist, is passed over. For the
        // others an empty rectangle means the whole component.
        if (c == nullptr)
            return;
        if (r.isEmpty())
            c->repaint();
        else
            c->repaint (r);
    };
    // A first update with no time passed fills in the state before constructed is set and before a
    // frame can arrive. The frame callback is attached last for the same reason.
    live.updateDashboard (0.0f);
    live.constructed = true;
    wiring->frames = std::make_unique<juce::VBlankAttachment> (this, [this] { frame(); });
}

void KestrineEditor::frame()
{
    // The pacer may decline a display refresh, and then nothing is updated; otherwise it gives the
    // time step that drives the animation.
    if (const auto dt = wiring->pacer.tick (FramePacer::now()))
    {
        auto& live = wiring->live;
        live.glowAmount = medallion.value();
        live.steeringMode = tracking;
        live.updateDashboard (*dt);
        wiring->lamps.follow();
        // The button faces repaint only when what they show changed.
        int bits = getAmp().getWorkspace().active() << 8;
        // The six enabled flags take bits 0 to 5 and the active register starts at bit 8, so they
        // cannot mix. Register 1 active, undo available and registers A and B present give 256 + 1
        // + 4 + 8 = 269.
        for (int i = 0; i < 6; ++i)
            bits |= (buttonEnabled (i) ? 1 : 0) << i;
        if (bits != wiring->buttonState)
        {
            wiring->buttonState = bits;
            for (auto* b : wiring->buttons)
                if (b != nullptr)
                    b->repaint();
        }
#if QV_DEVELOPER_HOOKS
        developerFrame();
#endif
    }
}

// ---- the cabinet screen ----

namespace
{
// The cabinets the screen goes through: the drawn ones of a product that has them, else the
// cabinet files.
struct Entries
{
    // A reference into the engine's store, so an Entries is meant for one call: the methods below
    // fetch a new one each time instead of keeping it.
    channels::Channels& store;
    bool drawn() const { return store.slotCount() > 0; }
    int count() { return drawn() ? store.slotCount() : store.irLibrary().files().size(); }
    juce::String name (int i)
    {
        if (drawn())
            return store.slotName (i);
        const auto& files = store.irLibrary().files();
        // The index is checked for files, so -1 for no current file, or an index left over from a
        // longer list, gives an empty name.
        return i >= 0 && i < files.size() ? files[i].getFileNameWithoutExtension() : juce::String();
    }
    int current() { return drawn() ? store.currentSlot() : store.irLibrary().currentIndex(); }
    void select (int i)
    {
        if (drawn())
            store.selectSlot (i);
        else
            store.chooseFile (i);
    }
    // A drawn cabinet's definition; a file has none.
    juce::String text (int i) { return drawn() ? store.slotText (i) : juce::String(); }
};

std::optional<Entries> entriesOf (AmpProcessor& amp)
{
    if (auto* store = cabinetStore (amp))
        return Entries { *store };
    return std::nullopt;
}
} // namespace

juce::String KestrineEditor::readoutText()
{
    auto entries = entriesOf (getAmp());
    if (! entries)
        return {};
    // An offered cabinet goes before everything else, even before "OFF", so the player can browse
    // while the cabinet is switched off. Only the current cabinet's name loses its leading number.
    const int pending = wiring->pendingCabinet;
    if (pending >= 0 && pending < entries->count())
        return entries->name (pending);
    if (! entries->store.cabinetOn())
        return "OFF";
    const int current = entries->current();
    return current >= 0 && current < entries->count() ? shortCabinetName (entries->name (current)) : juce::String();
}

juce::String KestrineEditor::sketchText()
{
    auto entries = entriesOf (getAmp());
    if (! entries)
        return {};
    // The order of cases matches readoutText(), so the sketch belongs to the name on the screen.
    // It is empty with the cabinet off.
    const int pending = wiring->pendingCabinet;
    if (pending >= 0 && pending < entries->count())
        return entries->text (pending);
    if (! entries->store.cabinetOn())
        return {};
    return entries->text (entries->current());
}

void KestrineEditor::scrollCabinet (int delta)
{
    auto entries = entriesOf (getAmp());
    if (! entries || entries->count() == 0)
        return;
    // Scrolling goes on from the offer if there is one, else from the current cabinet, with -1
    // counted as 0. With five cabinets and the third current, index 2, one step on offers 3; a
    // further step of 5 stops at 4. Nothing is selected yet.
    const int from = wiring->pendingCabinet >= 0 ? wiring->pendingCabinet : juce::jmax (0, entries->current());
    wiring->pendingCabinet = juce::jlimit (0, entries->count() - 1, from + delta);
    readout.setText (readoutText());
    screen.poll();
    cabSketch.timerCallback();  // the offered cabinet shows at once
}

void KestrineEditor::takeCabinet()
{
    auto entries = entriesOf (getAmp());
    // Taking an offer also switches the cabinet on, after the selection. A click with nothing
    // offered selects nothing and only refreshes the displays.
    if (entries && wiring->pendingCabinet >= 0)
    {
        endTapTempo();
        entries->select (wiring->pendingCabinet);
        if (! entries->store.cabinetOn())
            entries->store.setCabinetOn (true);
    }
    // The offer has to be cleared before the text is read, or readoutText() would still return the
    // offered name in place of the current one.
    wiring->pendingCabinet = -1;
    readout.setText (readoutText());
    screen.poll();
    cabSketch.timerCallback();
}

juce::PopupMenu KestrineEditor::cabinetMenu()
{
    juce::PopupMenu menu;
    auto entries = entriesOf (getAmp());
    if (! entries)
        return menu;
    menu.addSectionHeader ("CABINET");
    const bool on = entries->store.cabinetOn();
    const int current = entries->current();
    for (int i = 0; i < entries->count(); ++i)
        face::addChoice (menu, *this, entries->name (i), on && i == current, [i] (face::Console& c) {
            // The choice can be made long after the menu was built, so only the index is captured
            // and the entries are looked up again. The cast relies on the console handed back
            // being the editor passed to addChoice.
            auto& editor = static_cast<KestrineEditor&> (c);
            if (auto e = entriesOf (editor.getAmp()))
            {
                e->select (i);
                e->store.setCabinetOn (true);
            }
            editor.screen.poll();
        });
    // Ticked when the cabinet is off, while the entries above are ticked only when it is on, so
    // the menu does not show both at once.
    face::addChoice (menu, *this, "CABINET OFF", ! on, [] (face::Console& c) {
        auto& editor = static_cast<KestrineEditor&> (c);
        if (auto* s = cabinetStore (editor.getAmp()))
            s->setCabinetOn (false);
        editor.screen.poll();
    });
    return menu;
}

void KestrineEditor::showCabinetMenu()
{
    endTapTempo();
    auto menu = cabinetMenu();
    if (auto& open = face::consoleDialogs().open)
        open (std::move (menu), {});
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&screen));
}
} // namespace dunmere::kestrine
