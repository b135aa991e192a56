#pragma once

#include "client/hw/face/HwFaceControl.h"
#include "client/hw/processor/HwProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::hw
{

class Editor;

/** The editor's answers to the face and the display unit: MIDI learn from a control (its menu, clicks in learn
    mode, the armed parameter, the key bar's banner) and the controls' tooltips. */
class EditorFaceHost : public FaceHost
{
public:
    explicit EditorFaceHost (Editor& editor);

    void showLearnMenu (const ControlSpec& spec) override;
    bool isLearnMode() const override;
    void learnClicked (const ControlSpec& spec) override;
    juce::String armedParam() const override;
    juce::String tooltipFor (const ControlSpec& spec) const override;

    juce::String labelFor (const ControlSpec& spec) const;
    juce::PopupMenu learnMenuFor (const ControlSpec& spec) const;
    void chooseLearnItem (const ControlSpec& spec, int id);

    /** What the key bar says about MIDI learn: the armed parameter, a controller just learned, or learn mode. */
    juce::String learnBanner() const;
    /** MIDI learn changed state: drop a capture nobody asked for, note when a controller was learned. */
    void learnStateChanged();

private:
    juce::String parameterName (const juce::String& id) const;

    Editor& editor;
    Processor& processor;
    double learnedAtMs = 0.0;
};

} // namespace orvane::hw
