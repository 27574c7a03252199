/*
 * Connects the console's knobs, switches and legends to the amp's parameters and keeps them in
 * step with the playing channel. wireControls installs the callbacks that turn input into
 * parameter changes. In the other direction engineChanged leads to refreshSlots, which rebinds the
 * tone knobs and calls refreshChannel; that rebuilds switchTable, sets the buttons and hands a
 * fresh layout to applyCells. The callbacks read switchTable and cellLayout when they fire, so
 * both have to match what is on screen.
 */
#include "console/ControlWiring.h"

#include "console/Console.h"
#include "console/ConsoleMenus.h"
#include "console/LoadBreakdown.h"
#include "appkit/AboutContent.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

#include <cmath>

namespace dunmere::face
{
juce::String reverbTypeText (const juce::StringArray& names, int index)
{
    // An empty list would give the clamp below an upper bound of -1 and leave nothing to index.
    if (names.isEmpty())
        return {};
    return names[juce::jlimit (0, names.size() - 1, index)].toUpperCase();
}

// Example from 120: a move of 4 pixels makes the remainder 1.333, so the tempo becomes 121 and
// 0.333 stays for the next move. A first move of 1 pixel gives 0.333, which is no whole beat, so
// no value is returned.
std::optional<float> TempoDrag::moveBy (float pixels, float current)
{
    remainder += (double) pixels / 3.0;
    // The whole part, toward zero; a hair of slack so that moves of 2.9 and 0.1 make one.
    const int n = (int) (remainder + (remainder < 0.0 ? -1.0e-6 : 1.0e-6));
    if (n == 0)
        return std::nullopt;
    // The beats are spent even when the clamp below holds the tempo at 40 or 240, so dragging past
    // a limit builds up no debt and turning back acts at once.
    remainder -= (double) n;
    return juce::jlimit (40.0f, 240.0f, (float) std::round (current) + (float) n);
}

float shownDrive (float u, double span, const std::function<double (double)>& nearestStep)
{
    u = juce::jlimit (0.0f, 1.0f, u);
    // Written as a negation so that a NaN span also falls back to the plain position instead of
    // reaching the division.
    if (! (span > 0.0) || nearestStep == nullptr)
        return u;
    // With steps at whole numbers and a span of 10, u = 0.42 probes 4.2, finds 4 and shows 0.4.
    return juce::jlimit (0.0f, 1.0f, (float) (nearestStep ((double) u * span) / span));
}

// Example with a = 40, b = 30, c = 50: the total is 148, so the row starts 74 left of the centre,
// the division at +46 and the tempo at +98. With c = 0 the gap of 22 goes too, the total is 76 and
// caption and division are centred alone.
DelayRowPlaces placeDelayRow (juce::Rectangle<float> row, float a, float b, float c)
{
    const bool tempoShown = c > 0.0f;
    const float total = a + 6.0f + b + (tempoShown ? c + 22.0f : 0.0f);
    const float x0 = row.getCentreX() - total / 2.0f;
    DelayRowPlaces p;
    p.caption = { x0, row.getY(), a, row.getHeight() };
    p.division = { x0 + a + 6.0f, row.getY(), b, row.getHeight() };
    p.tempo = { x0 + a + 6.0f + b + 22.0f, row.getY(), tempoShown ? c : 0.0f, row.getHeight() };
    return p;
}

// ---- the console's actions ----

namespace
{
// A whole change of one parameter, as a click makes it.
void setAsOneGesture (juce::RangedAudioParameter* p, float plain)
{
    if (p == nullptr)
        return;
    // The begin and end calls bracket the value so that the host sees one finished gesture, for
    // instance when it records automation.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
    p->endChangeGesture();
}
} // namespace

void Console::wireControls()
{
    // Tone knobs and hover spots name their control.
    for (int i = 0; i < 6; ++i)
    {
        // The index is captured, not the cell, so a knob names whatever control the latest
        // cellLayout puts there. Entering with an index past the shown tones does nothing.
        auto hover = [this, i] (bool in) {
            if (in && i < (int) cellLayout.tones.size())
            {
                const auto r = cellLayout.tones[(size_t) i].knob;
                nameTag.show ({ r.getCentreX(), r.getCentreY() - 26.0f }, cellLayout.tones[(size_t) i].name);
                nameTag.toFront (false);
            }
            else if (! in)
                nameTag.show ({}, {});
        };
        toneKnobs[(size_t) i]->onHover = hover;
        hoverSpots[(size_t) i]->onHover = hover;
    }

    // Channel buttons select their choice; the press itself only finds the button's entry.
    for (int j = 2; j < 8; ++j)
        switches[(size_t) j]->onToggle = [this, j] (bool on) { channelSwitchToggled (j, on); };

    // History and registers.
    historyButtons[0]->onClick = [this] { undo(); };
    historyButtons[1]->onClick = [this] { redo(); };
    for (int n = 0; n < 4; ++n)
    {
        historyButtons[(size_t) (2 + n)]->onClick = [this, n] { recallRegister (n); };
        historyButtons[(size_t) (2 + n)]->onRightClick = [this, n] (const juce::MouseEvent&) { showRegisterMenu (n); };
    }

    // The tempo legend: a drag moves the tempo by whole beats, a double click resets it.
    auto& tempo = *legends[delayTempo];
    tempo.onDragBegin = [this] {
        endTapTempo();
        // Pixels left over from an earlier drag must not count toward this one.
        tempoDrag = {};
        // The gesture opened here stays open until onDragEnd, so the values of one drag reach the
        // host as one gesture and onDragBy sets them without a bracket of its own.
        if (auto* p = amp.findParameter ("delay_bpm"))
            p->beginChangeGesture();
    };
    tempo.onDragBy = [this] (float pixels) {
        auto* p = amp.findParameter ("delay_bpm");
        if (p == nullptr)
            return;
        if (const auto bpm = tempoDrag.moveBy (pixels, p->convertFrom0to1 (p->getValue())))
            p->setValueNotifyingHost (p->convertTo0to1 (*bpm));
    };
    tempo.onDragEnd = [this] {
        if (auto* p = amp.findParameter ("delay_bpm"))
            p->endChangeGesture();
    };
    tempo.onDoubleClick = [this] (const juce::MouseEvent&) {
        endTapTempo();
        setAsOneGesture (amp.findParameter ("delay_bpm"), 120.0f);
    };

    // The drive knob shows the capture set's steps when it turns in steps.
    driveKnob.snap = [this] (float u) {
        if (! driveSteps)
            return juce::jlimit (0.0f, 1.0f, u);
        auto& block = amp.getCapturedBlock();
        if (block.steppedControlName().empty())
            return juce::jlimit (0.0f, 1.0f, u);
        // The largest step is the nearest one to anything beyond it; no steps give the probe back.
        const double span = block.nearestStep (1.0e9);
        if (span >= 1.0e9)
            return juce::jlimit (0.0f, 1.0f, u);
        return shownDrive (u, span, [&block] (double x) { return block.nearestStep (x); });
    };

    // The load breakdown in a sheet.
    legends[cpuLegend]->onClick = [this] {
        endTapTempo();
        auto view = std::make_unique<LoadBreakdown> (amp);
        showSheet (std::move (view));
    };

    // The version legend opens the about and update panel over the console.
    legends[versionLegend]->onClick = [this] {
        endTapTempo();
        versionBadge->showAbout (this);
    };

    // The workspace reports every change of the whole state.
    amp.getWorkspace().onChanged = [this] { refreshHistory(); };
    if (auto* engine = amp.getEngine())
        lastEngineEntry = engine->currentChannel();
}

// Looks up the button in switchTable and writes the entry's press or release value to its choice
// parameter. A button without an entry, or with a negative slot, changes no parameter.
void Console::channelSwitchToggled (int button, bool on)
{
    endTapTempo();
    const auto entry = std::find_if (switchTable.begin(), switchTable.end(),
                                     [button] (const SwitchEntry& e) { return e.button == button; });
    if (entry == switchTable.end() || entry->slot < 0)
        return;
    const int value = on ? entry->pressValue : entry->releaseValue;
    // A negative value marks a direction that selects nothing, such as releasing the lit button of
    // a group where one choice must stay selected.
    if (value < 0)
    {
        // Nothing to select: the button goes back to how it was.
        switches[(size_t) button]->setOn (! on, false);
        return;
    }
    setAsOneGesture (amp.findParameter (choiceParameterId (entry->slot)), (float) value);
}

void Console::engineChanged()
{
    // The new channel's drive smooths as the drive-turn setting says; not while a redo is
    // pending, which the change would drop.
    auto& workspace = amp.getWorkspace();
    // preamp_smooth should be the opposite of driveSteps, so equality here means the two disagree.
    // Example: with driveSteps true and the parameter at 1, both sides are true and the parameter
    // is set to 0.
    if ((plainValue ("preamp_smooth") > 0.5f) == driveSteps && workspace.history (workspace.active()).redo.empty())
    {
        // The scope object lives to the closing brace, so the change has ended before refreshSlots
        // reads the parameters.
        auto scope = amp.getWorkspace().beginChange();
        setPlainValue ("preamp_smooth", driveSteps ? 0.0f : 1.0f);
    }
    refreshSlots();
}

// ---- slots and channel cells ----

std::vector<ChoiceDescription> Console::choiceDescriptions (int entry) const
{
    // The playing device's switch controls are what the two selections drive, in the capture
    // block's order (not a gain, at least two values).
    std::vector<ChoiceDescription> out;
    // Any entry: what the engine says of the rig its channel plays.
    if (auto* channelEngine = dynamic_cast<channels::Engine*> (amp.getEngine()))
        for (const auto& choice : channelEngine->channels().choiceDescriptions (entry))
        {
            ChoiceDescription d;
            d.slot = (int) out.size();
            d.name = choice.name;
            d.choices = choice.choices;
            d.defaultChoice = choice.defaultChoice;
            out.push_back (std::move (d));
        }
    auto* engine = amp.getEngine();
    // The capture block describes just the rig that is playing, so it can stand in for the current
    // channel alone; another entry without engine choices gets an empty list.
    if (! out.empty() || engine == nullptr || entry != engine->currentChannel())
        return out;
    const auto& player = amp.getRigPlayer();
    if (! player.isLoaded())
        return out;
    for (const auto& control : player.rigStage().captures.controls)
    {
        // Skipped controls take no slot number, because the slot comes from the size of the
        // output. With a gain, a three-way, a single-value and a two-way control, the three-way
        // gets slot 0 and the two-way slot 1.
        if (control.role == corvanel::rigplayer::ControlRole::Gain || control.values.size() < 2)
            continue;
        if (out.size() == 2)
            break;
        ChoiceDescription d;
        d.slot = (int) out.size();
        d.name = juce::String (control.name);
        // Labels are matched to values by position, so they are used only when the counts agree;
        // otherwise the raw values are shown.
        const bool labelled = control.labels.size() == control.values.size();
        for (size_t i = 0; i < control.values.size(); ++i)
            d.choices.add (juce::String (labelled ? control.labels[i] : control.values[i]));
        const auto wanted = corvanel::rigplayer::defaultValueOf (control);
        const auto at = std::find (control.values.begin(), control.values.end(), wanted);
        // A default that is not among the values falls back to the first choice, which keeps the
        // index within the list.
        d.defaultChoice = at == control.values.end() ? 0 : (int) (at - control.values.begin());
        out.push_back (std::move (d));
    }
    return out;
}

// Collects names, parameter ids and curves for one entry. Names and ids are added in pairs, at
// most six to match the six tone knobs. Without a channels::Engine the result is empty.
ToneControls Console::toneControls (int entry) const
{
    ToneControls tones;
    if (auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine()))
    {
        const auto names = engine->channels().knobNames (entry);
        for (int i = 0; i < names.size() && i < 6; ++i)
        {
            tones.names.add (names[i]);
            tones.parameterIds.add (engine->channels().measurementId (entry, i));
        }
        // Each control's curve from what the engine says the control does.
        for (const auto& control : engine->channels().controlDescriptions (entry))
        {
            // Surplus control descriptions are ignored once there are as many as the engine has
            // knob names.
            if ((int) tones.descriptions.size() >= names.size())
                break;
            ToneDescription d;
            for (const auto& b : control.bands)
                d.bands.push_back ({ b.kind, b.hz, b.q, b.gainDb, b.secondGainDb, b.factor });
            d.table = control.table;
            d.tableLow = control.tableLow;
            d.tableHigh = control.tableHigh;
            tones.descriptions.push_back (std::move (d));
        }
    }
    return tones;
}

// Computes a layout without applying it. The current entry reuses switchTable, so refreshChannel
// has to have built it; another entry gets a temporary table and the members stay as they are.
// With no engine, whatever entry is asked for counts as current.
CellLayout Console::layCellsFor (int entry) const
{
    auto* engine = amp.getEngine();
    const bool current = engine == nullptr || entry == engine->currentChannel();
    const auto table = current ? switchTable
                               : buildSwitchTable (choiceDescriptions (entry), layout.switchLabelLists, entry, reservedSwitches, buttonNames);
    return layCells (layout, toneControls (entry), table);
}

// Ties knob i to a parameter, or unties it when the id is empty or unknown. The knob's callbacks
// hold a raw pointer to the follower that the binding owns, so callbacks and follower must be
// replaced together.
void Console::bindToneKnob (int i, const juce::String& id)
{
    auto& knob = *toneKnobs[(size_t) i];
    auto& binding = toneBindings[(size_t) i];
    auto* param = id.isNotEmpty() ? amp.findParameter (id) : nullptr;
    if (param == nullptr)
    {
        // The callbacks go before the follower they point to is destroyed.
        knob.onBegin = nullptr;
        knob.onChange = nullptr;
        knob.onEnd = nullptr;
        binding.attachment.reset();
        binding.id.clear();
        return;
    }
    // Keeping a binding that already fits leaves its follower, and a gesture that may be running
    // on it, untouched when the slots are refreshed.
    if (id == binding.id && binding.attachment != nullptr)
        return;
    auto attachment = std::make_unique<ParameterFollower> (
        *param,
        [&knob, param] (float plain) {
            const float u = juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (plain));
            // Differences below a millionth are ignored, so a value the knob itself just sent does
            // not set it again through rounding.
            if (std::abs (u - knob.getValue()) >= 0.000001f)
                knob.setValue (u);
        },
        nullptr);
    auto* a = attachment.get();
    knob.onBegin = [this, a] {
        endTapTempo();
        a->beginGesture();
    };
    knob.onChange = [a, param] (float u) { a->setValueAsPartOfGesture (param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, u))); };
    knob.onEnd = [a] { a->endGesture(); };
    knob.defaultValue = amp.defaultFor (*param);
    // Moving the unique_ptr leaves the follower at the same address, so the pointer captured above
    // stays valid. The previous follower is destroyed here, after the callbacks have stopped using
    // it.
    binding.attachment = std::move (attachment);
    binding.id = id;
    // Comes last, so the knob takes the parameter's present value with the whole binding in place.
    a->sendInitialUpdate();
}

// Brings the controls to the current channel. The knobs are bound before refreshChannel lays out
// and shows them. Without a channels::Engine each knob gets an empty id and is untied.
void Console::refreshSlots()
{
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    const int channel = amp.getEngine() != nullptr ? amp.getEngine()->currentChannel() : 0;
    slotsRefreshed (channel);
    for (int i = 0; i < 6; ++i)
        bindToneKnob (i, engine != nullptr ? engine->channels().measurementId (channel, i) : juce::String());
    refreshChannel();

    if (engine != nullptr && engine->usesCabinetSlots() && layout.fullFace)
    {
        auto& slider = *sliders[2];
        const int n = slider.steps;
        // One step or none would make the divisor below zero or negative. With 5 steps, slot 2
        // gives 2 / 4 = 0.5.
        if (n > 1)
        {
            const float u = (float) juce::jlimit (0, n - 1, engine->channels().currentSlot()) / (float) (n - 1);
            if (std::abs (u - slider.getValue()) >= 0.000001f)
            {
                slider.setValue (u, false);
                slider.repaint();
            }
        }
    }
}

void Console::refreshChannel()
{
    const int entry = amp.getEngine() != nullptr ? amp.getEngine()->currentChannel() : 0;
    switchTable = buildSwitchTable (choiceDescriptions (entry), layout.switchLabelLists, entry, reservedSwitches, buttonNames);
    for (const auto& e : switchTable)
    {
        auto& button = *switches[(size_t) e.button];
        // An entry that is neither inactive nor tied to a slot keeps its button's state and text
        // as they were.
        if (e.inactive)
        {
            button.setEnabled (false);
            buttonNames[(size_t) e.button] = e.label;
            button.setText (e.label);
        }
        else if (e.slot >= 0)
        {
            button.setEnabled (true);
            const int index = (int) std::lround (plainValue (choiceParameterId (e.slot)));
            button.setOn (index == e.pressValue, false);
            // The stored name carries the caption while the button shows the label alone: caption
            // "Voice" and label "Bright" give the name "Voice Bright" and the text "Bright".
            const auto name = e.caption.isNotEmpty() ? e.caption + " " + e.label : e.label;
            buttonNames[(size_t) e.button] = name;
            button.setText (e.label);
        }
    }
    applyCells (layCells (layout, toneControls (entry), switchTable));
}

void Console::applyCells (const CellLayout& cells)
{
    cellLayout = cells;
    for (size_t i = 0; i < 6; ++i)
    {
        const bool shown = i < cells.tones.size();
        if (shown)
        {
            toneKnobs[i]->setBounds (cells.tones[i].knob.toNearestInt());
            hoverSpots[i]->setBounds (cells.tones[i].label.toNearestInt());
        }
        toneKnobs[i]->setVisible (shown);
        hoverSpots[i]->setVisible (shown);
    }
    std::array<bool, 8> placed {};
    for (size_t j = 0; j < switchTable.size(); ++j)
    {
        // Table entry j takes the j-th cell from firstSwitchCell on: with a first cell of 3, entry
        // 1 lands in cell 4. When the cells run out, the remaining switches stay unplaced and are
        // hidden below.
        const size_t c = (size_t) cells.firstSwitchCell + j;
        if (c >= cells.cells.size())
            break;
        const int b = switchTable[j].button;
        switches[(size_t) b]->setBounds (cells.cells[c].button.toNearestInt());
        placed[(size_t) b] = true;
    }
    for (size_t b = 2; b < 8; ++b)
        switches[b]->setVisible (placed[b]);
    // Refreshes come far more often than the layout changes, so the backdrop is redrawn only for
    // different cells.
    if (! (backdropCells == cells))
    {
        backdropCells = cells;
        if (auto* canvas = dynamic_cast<CellCanvas*> (backdrop.get()))
            canvas->showCells (cells);
        backdrop->repaint();
    }
    cellsLaidOut (cells);
}
} // namespace dunmere::face
