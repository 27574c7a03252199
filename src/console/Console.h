#pragma once

#include "console/ChannelCells.h"
#include "console/ConsoleLayout.h"
#include "console/ControlWiring.h"
#include "console/LearnGlass.h"
#include "console/ParameterFollower.h"
#if QV_DEVELOPER_HOOKS
 #include "console/WebExport.h"
#endif
#include "face/ArtKnob.h"
#include "face/Emblem.h"
#include "face/FaceKit.h"
#include "face/Linear.h"
#include "face/PushButton.h"
#include "face/TunerFace.h"
#include "appkit/VersionBadge.h"
#include "processor/GateLearner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::face
{
// The main control panel: the amp's controls, meters and status on one design canvas scaled into
// the editor. Base of the product editor. Message thread only.
class Console : public juce::AudioProcessorEditor,
                public juce::FileDragAndDropTarget,
                private juce::Timer
{
public:
    Console (AmpProcessor&, std::unique_ptr<juce::Component> backdrop, const ConsoleLayout&, const ConsoleStyle&);
    ~Console() override;

    // Invisible area that reports the pointer entering and leaving.
    class HoverSpot : public juce::Component
    {
    public:
        std::function<void (bool)> onHover;
        void mouseEnter (const juce::MouseEvent&) override { if (onHover) onHover (true); }
        void mouseExit (const juce::MouseEvent&) override { if (onHover) onHover (false); }
    };

    // A one-shot timer: stops itself, then runs its action.
    class After : public juce::Timer
    {
    public:
        std::function<void()> action;
        void timerCallback() override
        {
            stopTimer();
            if (action)
                action();
        }
    };
    // A timer that runs its action on every tick.
    class Pulse : public juce::Timer
    {
    public:
        std::function<void()> action;
        void timerCallback() override
        {
            if (action)
                action();
        }
    };

    // Bindings: every attachment lives in the owned list as long as the console.
    template <class Widget>
    ParameterFollower* attach (Widget& widget, const juce::String& parameterId);
    void bindButton (PushButton& button, const juce::String& parameterId);
    ParameterFollower* watch (const juce::String& parameterId, std::function<void (float)> action);
    int attachmentCount() const noexcept { return (int) attachments.size(); }

    // Transient states.
    void endTapTempo();
    void tapTempo();
    bool isTapActive() const noexcept { return tapActive; }
    bool isTapTempoEnabled() const noexcept { return tapEnabled; }
    void sayForAMoment (juce::Point<float> point, const juce::String& text);
    void startGateLearning();
    // How the drive knob turns: false smoothly, true in the capture's steps.
    bool drivesInSteps() const noexcept { return driveSteps; }
    void setDriveSteps (bool steps);

    // Lever announcements: the fader's label and value in the name tag while it moves.
    void sayLeverAs (ColumnFader& fader, const juce::String& label, std::function<juce::String (float)> format);
    void sayLever (ColumnFader& fader, const juce::String& label, const juce::String& parameterId);
    static juce::String decibelText (float db);

    // The console's sheet: at most one, closed on the next message-loop turn.
    void showSheet (std::unique_ptr<juce::Component> content);
    juce::Component* currentSheet() const noexcept { return sheet.get(); }

    // Hooks of the product editor.
    virtual void slotsRefreshed (int /*channel*/) {}
    virtual bool extraKey (const juce::KeyPress&) { return false; }
    virtual void selectEngineEntry (int n);
    virtual void remoteSwitch (bool /*on*/) {}
    virtual void addWindowSections (juce::PopupMenu& menu);
    // The standalone program's input lines: a heading with the selection, then the picker's list.
    void addInputLines (juce::PopupMenu& menu, bool heading);
    virtual bool popupClick (const juce::MouseEvent&) { return false; }
    virtual bool plainClick (const juce::MouseEvent&) { return false; }
    virtual void afterResized() {}
#if QV_DEVELOPER_HOOKS
    // The developer export of the face for a web page (WebExport.cpp): the document, the cabin and
    // sprite pictures, then the posters of every pose; "done.txt" ends it.
    void exportForWeb (const juce::File& folder);
    void poseNext (const juce::File& folder, int i);
    // Waits (up to 30 s) until the face can be drawn whole, then exports.
    void startWebExport (const juce::File& folder, int triesLeft = 300);
    virtual bool readyForWebExport() { return true; }
    // Product keys of the export into "world"; the console adds none.
    virtual void webExtras (const juce::File& folder, juce::DynamicObject& document, juce::DynamicObject& world);
    // The poses the tour steps through (set by the product editor) and the wait before each poster.
    int poseCount = 0;
    std::function<void (int)> pose;
    int poseWaitMs = 2500;
    struct WebExport;
    // While an export runs: write into its folder, noting every file that failed.
    juce::var writeWebImageSet (const juce::String& baseName, const juce::Image&, const juce::String& key, float halfQuality);
    bool writeWebImage (const juce::String& name, const juce::Image&, float quality);
    // "sprites/<name>.webp"; its bounds go under "spriteBounds" unless empty. Gives the file name.
    juce::String writeSprite (const juce::String& name, const juce::Image&, juce::Rectangle<float> bounds);
    void addPosterPatch (PosterPatch);
    // These stage children as they show on the stage, over a transparent ground, at scale 2.
    juce::Image stageSprite (juce::Rectangle<int> area, std::initializer_list<juce::Component*> parts);
#endif
    virtual void cellsLaidOut (const CellLayout&) {}

    // History and registers.
    virtual void undo();
    virtual void redo();
    // The press of register button n: makes register n the live sound.
    virtual void recallRegister (int n);
    void showRegisterMenu (int n);
    // Keeps the history marks, the register lights and the channel controls in step with the
    // workspace; runs on every workspace change.
    void refreshHistory();
    struct HistoryMarks
    {
        bool canUndo = false, canRedo = false;
        int active = -1;
        bool operator== (const HistoryMarks&) const = default;
    };
    const HistoryMarks& getHistoryMarks() const noexcept { return historyMarks; }
    bool isHistoryRefreshPending() const noexcept { return historyRefreshPending; }

    // Binds the tone knobs to the current channel's controls, then refreshes the channel cells.
    virtual void refreshSlots();
    // Rebuilds the channel buttons from the current entry's choices and lays out the cells.
    void refreshChannel();
    // Channel buttons that another part of the face owns: never given a channel choice.
    std::array<bool, 8> reservedSwitches {};
    const SwitchTable& getSwitchTable() const noexcept { return switchTable; }
    const CellLayout& getCellLayout() const noexcept { return cellLayout; }
    // What the engine says of an entry's channel choices and tone controls.
    virtual std::vector<ChoiceDescription> choiceDescriptions (int entry) const;
    virtual ToneControls toneControls (int entry) const;
    CellLayout layCellsFor (int entry) const;
    void engineChanged();

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    // Dropped cabinet files, folders and archives go to the import report.
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    // Cabinets: the two choosers, the cabinet slider's steps and the flash naming the choice.
    void showInputMenu();
    void showCabs();
    void showDrawnCabs();
    void cabinetsChanged();
    void selectCabinetFile (int i);
    void sayCabinet();
    // Cabinet files: adding (chooser or drop), the report of what was not added, removing,
    // renaming and saving.
    void chooseCabsToAdd();
    void addCabinetFiles (const juce::Array<juce::File>& files);
    void removeCab();
    void renameCab();
    void saveCab();
    PlateSlider& getCabinetSlider() noexcept { return *sliders[2]; }

    void toggleFullScreen();
    void leaveFullScreen();
    bool isFullScreen() const noexcept { return fullScreen; }

    // One status refresh (the 4 Hz timer) and one remote-command poll (the 100 Hz pulse).
    void refreshStatus();
    // The tuner face's display and readings from the processor's tuner (30 Hz).
    void refreshTunerDisplay();
    // Runs a timer at this rate while audio runs, at four ticks a second while none does.
    void paceByAudio (juce::Timer& timer, int hz);
    // Starts the automatic update check when it is on and a day has passed since the last one.
    bool checkForUpdatesIfDue();
    void pollRemoteCommands();
    // What the remote command slots hold; the poll takes each with an exchange against -1.
    std::function<int (int slot)> takeRemoteCommand;

    // Text of the memory legend for m MB; empty for none.
    static juce::String memoryText (double megabytes);
    // This process's resident memory in MB; 0 when it cannot be read.
    static double residentMegabytes();

    // Milliseconds of the high-resolution counter unless replaced (tests).
    std::function<double()> clock;
    // Parameter values as the console reads and writes them.
    float plainValue (const juce::String& id) const;
    void setPlainValue (const juce::String& id, float plain);

    AmpProcessor& getAmp() const noexcept { return amp; }
    juce::Component& getStage() noexcept { return stage; }
    const ConsoleLayout& getLayout() const noexcept { return layout; }
    ArtKnob& getDriveKnob() noexcept { return driveKnob; }
    ColumnFader& getInputFader() noexcept { return inputFader; }
    ColumnFader& getOutputFader() noexcept { return outputFader; }
    PushButton& getSwitch (int i) noexcept { return *switches[(size_t) i]; }
    // UNDO, REDO, then the register buttons A to D.
    PushButton& getHistoryButton (int i) noexcept { return *historyButtons[(size_t) i]; }
    ArtKnob& getToneKnob (int i) noexcept { return *toneKnobs[(size_t) i]; }
    HoverSpot& getHoverSpot (int i) noexcept { return *hoverSpots[(size_t) i]; }
    juce::Component& getBackdrop() noexcept { return *backdrop; }
    corvanel::appkit::VersionBadge* getVersionBadge() const noexcept { return versionBadge.get(); }
    juce::String getBoundToneId (int i) const { return toneBindings[(size_t) i].id; }
    Legend& getLegend (int i) noexcept { return *legends[(size_t) i]; }
    NameTag& getNameTag() noexcept { return nameTag; }
    Lamp& getLamp (int i) noexcept { return *lamps[(size_t) i]; }
    LearnGlass& getLearnGlass() noexcept { return learnGlass; }
    GateLearner& getGateLearner() noexcept { return gateLearner; }
    int sayCount() const noexcept { return sayCounter; }
    const std::vector<std::pair<juce::String, juce::Image>>& getArtList() const noexcept { return artList; }

    enum LegendIndex
    {
        reverbLegend,
        cabinetLegend,
        delayCaption,
        delayDivision,
        delayTempo,
        gateLegend,
        limiterLegend,
        versionLegend,
        cpuLegend,
        memoryLegend,
        presetLegend,
        legendCount
    };

protected:
    std::weak_ptr<bool> aliveToken() const { return alive; }

private:
    void timerCallback() override { refreshStatus(); }
    void layDelayRow();
    void place (juce::Component& c, juce::Rectangle<float> r);
    void placeRotated (juce::Component& c, juce::Rectangle<float> r, float angle);
    juce::DocumentWindow* documentWindow() const;
    bool isStandalone() const;
    bool hostGivesTempo() const;

    AmpProcessor& amp;
    ConsoleLayout layout;
    ConsoleStyle style;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::vector<std::pair<juce::String, juce::Image>> artList;
    struct Look
    {
        juce::Colour face { 0xffc9b8f5 }, text { 0xffece9f6 };
    } look;

    juce::Component stage;
    std::unique_ptr<juce::Component> backdrop;
    NameTag nameTag;
    bool fullScreen = false;
    juce::Point<int> savedWindowPosition;
    juce::Rectangle<int> savedEditorSize;
    int savedTitleBarHeight = 0;
    // In full screen the console fills what its window gives it, as a resize would.
    void parentSizeChanged() override;
    void fillParent();

    ArtKnob driveKnob;
    std::vector<std::unique_ptr<ArtKnob>> toneKnobs;
    std::vector<std::unique_ptr<HoverSpot>> hoverSpots;
    std::vector<std::unique_ptr<PushButton>> switches;
    std::vector<std::unique_ptr<PushButton>> historyButtons;
    std::vector<std::unique_ptr<PlateSlider>> sliders;
    std::array<std::unique_ptr<Legend>, legendCount> legends;

    float wheelRemainder = 0.0f;
    bool tapEnabled = true, tapActive = false;
    double lastTap = 0.0;
    std::vector<double> tapIntervals;
    double flashUntil = 0.0;
    After after;
    Pulse pulse;
    After focusTimer, flashTimer, hintTimer;

    ColumnFader inputFader, outputFader;
    bool driveSteps = false;
    int sayCounter = 0;
    SegmentMeter inputMeter, outputMeter;
    std::array<std::unique_ptr<Lamp>, 4> lamps;
    TunerReading tunerReading;
    StrobeView strobe;
    std::unique_ptr<TunerFace> tunerFace;
    Pulse tunerPulse;
    GateLearner gateLearner;
    LearnGlass learnGlass;
    Emblem emblem;
    std::unique_ptr<juce::Component> sheet;
    std::vector<std::unique_ptr<ParameterFollower>> attachments;
    struct ToneBinding
    {
        juce::String id;
        std::unique_ptr<ParameterFollower> attachment;
    };
    std::array<ToneBinding, 6> toneBindings;
    void bindToneKnob (int i, const juce::String& id);
    void applyCells (const CellLayout&);
    void channelSwitchToggled (int button, bool on);
    SwitchTable switchTable;
    CellLayout cellLayout;
    HistoryMarks historyMarks;
    bool historyRefreshPending = false, historyReconciles = false;
    int lastEngineEntry = -1;
    TempoDrag tempoDrag;
    // The version badge; it and the version legend open its about and update panel.
    std::unique_ptr<corvanel::appkit::VersionBadge> versionBadge;
    Pulse updateTimer;
    CellLayout backdropCells;
    void wireControls();
    std::array<juce::String, 8> buttonNames;
    int statusTicks = 0;
    bool versionMark = false, presetMark = false;
    juce::Colour cpuColour;
    bool transactionOpen = false;
#if QV_DEVELOPER_HOOKS
    std::shared_ptr<WebExport> webExport;  // while an export runs
    void shootPoster (const juce::File& folder, const juce::String& name, std::function<void()> then);
    void finishWebExport (const juce::File& folder);
    juce::var webLineup();
    juce::var webLook();
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Console)
};

// The standalone program's own settings (window place, first-run marks); none in a plug-in. The
// standalone application fills the source.
void setStandaloneSettingsSource (std::function<juce::PropertySet*()>);
juce::PropertySet* standaloneSettings();

// The parameter of this id in the processor's tree, or none.
juce::RangedAudioParameter* findParameterOf (AmpProcessor&, const juce::String& id);
} // namespace dunmere::face
