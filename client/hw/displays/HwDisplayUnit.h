#pragma once

#include "client/hw/displays/HwDisplays.h"
#include "client/hw/face/HwFaceControl.h"
#include "client/hw/displays/HwTransferProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace orvane::hw
{

class Processor;

/** The display area under the face, drawn as a second rack unit in the face's finish: a header with the pane
    titles and trace toggles, a glass screen for the analysis panes, and an "ADVANCED" strip with small controls
    for the parameters that have no place on the photographed panel. */
class DisplayUnit : public juce::Component
{
public:
    struct TraceKey
    {
        juce::String label;
        juce::String key;
        juce::Rectangle<float> area;
    };

    DisplayUnit (Processor& processor, FaceHost& host, const LookAndFeel& lookAndFeel, const FaceLayout& layout,
                 std::vector<DisplayKind> kinds);
    ~DisplayUnit() override;

    /** One refresh tick; the editor calls it only while the display area is open. */
    void feed (const UiFeed& feed);
    bool wantsSamples() const;
    /** At least one pane or one advanced control. */
    bool hasContent() const;
    float preferredHeight() const;
    juce::Rectangle<float> screenArea() const;
    juce::Rectangle<float> stripArea() const;
    void setFinish (juce::Colour faceFinish);
    juce::Colour getFinish() const noexcept { return finish; }
    void setSideBySide (bool shouldSitBeside);
    bool isSideBySide() const noexcept { return sideBySide; }
    void toggleTrace (const juce::String& key);

    const juce::String& getHeader() const noexcept { return header; }
    const std::vector<TraceKey>& getTraceKeys() const noexcept { return traceKeys; }
    const std::vector<std::unique_ptr<FaceControl>>& getAdvanced() const noexcept { return advanced; }
    const std::vector<std::unique_ptr<Display>>& getDisplays() const noexcept { return displays; }
    const std::vector<float>& getDividers() const noexcept { return dividers; }
    TransferDisplay* getTransferDisplay() const noexcept { return transferDisplay; }
    BasicProbeWorker<TransferProbe::Curve>* getCurveProbe() const noexcept { return curveProbe.get(); }
    const juce::String& getCurveKey() const noexcept { return curveKey; }

    /** The external key as the strip's lamp shows it: not chosen, chosen and arriving (lit), chosen and absent. */
    enum class KeyState
    {
        off,
        active,
        missing
    };
    KeyState getKeyState() const noexcept { return keyState; }
    /** The switch of the unit's key source in the strip, or nullptr. */
    FaceControl* keySourceControl() const noexcept;
    juce::Rectangle<float> keyLampArea() const;

    /** Asks the probe for the curve of the current settings when they changed, and hands a finished one over. */
    void updateCurve (double sampleRate);

    /** The parameter ids that have no control on the face, in the unit's order. */
    static juce::StringArray paramsOffPanel (const Processor& processor, const FaceLayout& layout);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

private:
    bool hasPanes() const noexcept { return !displays.empty(); }
    void layoutPanes();
    void layoutTraceKeys();
    void layoutAdvanced();
    void paintScreen (juce::Graphics& g);
    juce::Colour headerInk() const;
    void paintChassis (juce::Graphics& g);
    void paintHeader (juce::Graphics& g);
    void paintStrip (juce::Graphics& g);
    void paintKeyLamp (juce::Graphics& g);
    float segmentWidth (const FaceControl& control) const;

    Processor& processor;
    FaceHost& host;
    const LookAndFeel& lookAndFeel;
    std::vector<DisplayKind> kinds;
    std::vector<std::unique_ptr<Display>> displays;
    std::vector<std::unique_ptr<FaceControl>> advanced;
    juce::String header;
    juce::Colour finish;
    juce::StringArray groups;
    std::vector<float> dividers;
    std::vector<TraceKey> traceKeys;
    // Destroyed before the panes it feeds: its thread stops at the next block of a running measurement.
    std::unique_ptr<BasicProbeWorker<TransferProbe::Curve>> curveProbe;
    TransferDisplay* transferDisplay = nullptr;
    bool sideBySide = false;
    juce::String curveKey;
    juce::Image backdrop;
    juce::String backdropKey;
    juce::String chipTexts;
    KeyState keyState = KeyState::off;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayUnit)
};

/** Fills parameter values into a template: "{id}" gives the value text, "{id|a|b}" picks a label by value. */
juce::String expandModeLine (const Processor& processor, const juce::String& line);

} // namespace orvane::hw
