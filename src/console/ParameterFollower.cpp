/*
 * Keeps a control in step with a parameter through two paths that meet in `deliver`: the listener
 * callback for changes on the message thread, and a shared timer for those made elsewhere. `shown`
 * holds the last value delivered, so the timer does not repeat what the callback has already
 * passed on. The shared poller is created with the first follower and destroyed after the last.
 */
#include "console/ParameterFollower.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace dunmere::face
{
// One timer looks at every follower: dozens of timers each at their own phase would wake the
// message thread hundreds of times a second.
struct ParameterFollower::Poller final : private juce::Timer
{
    static std::unique_ptr<Poller>& instance()
    {
        static std::unique_ptr<Poller> poller;
        return poller;
    }
    static void add (ParameterFollower* f)
    {
        auto& p = instance();
        if (p == nullptr)
        {
            p = std::make_unique<Poller>();
            p->startTimerHz (pollHz);
        }
        p->followers.push_back (f);
    }
    static void remove (ParameterFollower* f)
    {
        auto& p = instance();
        if (p == nullptr)
            return;
        std::erase (p->followers, f);
        // While a round runs, the poller must outlive its own callback, so its deletion is left to
        // the end of `timerCallback`.
        if (p->followers.empty() && ! p->polling)
            p.reset();
    }
    void timerCallback() override
    {
        // A follower's change may add or remove followers: each one still here is looked at once.
        polling = true;
        // The copy keeps the loop valid when a callback changes the list; the lookup skips
        // followers destroyed during the round.
        const auto round = followers;
        for (auto* f : round)
            if (std::find (followers.begin(), followers.end(), f) != followers.end())
                f->poll();
        polling = false;
        if (followers.empty())
            instance().reset();
    }
    std::vector<ParameterFollower*> followers;
    bool polling = false;
};

ParameterFollower::ParameterFollower (juce::RangedAudioParameter& p, std::function<void (float)> f, juce::UndoManager* undo)
    : parameter (p), onChange (std::move (f)), undoManager (undo), messageThread (juce::Thread::getCurrentThreadId())
{
    parameter.addListener (this);
    Poller::add (this);
}

ParameterFollower::~ParameterFollower()
{
    Poller::remove (this);
    parameter.removeListener (this);
}

void ParameterFollower::sendInitialUpdate() { deliver (parameter.getValue()); }

void ParameterFollower::deliver (float normalised)
{
    // Stored before the callback runs, so a `poll` from inside it does not deliver the same value
    // again.
    shown = normalised;
    if (onChange)
        onChange (parameter.convertFrom0to1 (normalised));
}

void ParameterFollower::parameterValueChanged (int, float normalised)
{
    // Another thread's change waits for the next look: nothing here may lock or allocate.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        deliver (normalised);
}

// `shown` starts at -1, outside the normalised range, so the first look delivers even without
// `sendInitialUpdate`.
void ParameterFollower::poll()
{
    if (const auto v = parameter.getValue(); v != shown)
        deliver (v);
}

// A value equal to the present one opens no gesture and no undo transaction.
void ParameterFollower::setValueAsCompleteGesture (float plain)
{
    const auto v = parameter.convertTo0to1 (plain);
    if (parameter.getValue() == v)
        return;
    beginGesture();
    parameter.setValueNotifyingHost (v);
    endGesture();
}

// The undo transaction is opened first, so the changes of one drag fall into one step.
void ParameterFollower::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void ParameterFollower::setValueAsPartOfGesture (float plain)
{
    const auto v = parameter.convertTo0to1 (plain);
    if (parameter.getValue() != v)
        parameter.setValueNotifyingHost (v);
}

void ParameterFollower::endGesture() { parameter.endChangeGesture(); }
} // namespace dunmere::face
