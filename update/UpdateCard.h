#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::update
{

class UpdateChecker;

/** The update flow's card over the host: title, text, release notes, progress and two buttons. It takes every
    click and key while it shows, so nothing under it can be used. What it says comes from its checker's state. */
class UpdateCard : public juce::Component
{
public:
    explicit UpdateCard (UpdateChecker& owner);
    ~UpdateCard() override;

    /** Sets texts, captions and what is visible from the checker's state, lays out and takes focus. */
    void configure();
    void refreshProgress();

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** A progress bar drawn by the look-and-feel; below 0 it shows busy with no known amount. */
    class Bar : public juce::Component, private juce::Timer
    {
    public:
        Bar();
        void paint (juce::Graphics& g) override;
        double progress = 0.0;

    private:
        void timerCallback() override;
        double shown = 0.0;
        juce::ProgressBar bar{shown};
    };

    juce::Label titleLabel, textLabel;
    juce::TextEditor notesEditor;
    Bar progressBar;
    juce::Label progressLabel;
    juce::TextButton primaryButton, secondaryButton;
    juce::Rectangle<int> cardArea;

private:
    UpdateChecker& owner;

    JUCE_DECLARE_NON_COPYABLE (UpdateCard)
};

} // namespace orvane::update
