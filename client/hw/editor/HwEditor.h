#pragma once

#include "client/hw/displays/HwDisplayUnit.h"
#include "client/hw/editor/HwEditorCommands.h"
#include "client/hw/editor/HwEditorDialogs.h"
#include "client/hw/editor/HwEditorFaceHost.h"
#include "client/hw/editor/HwEditorGeometry.h"
#include "client/hw/editor/HwInfoBar.h"
#include "client/hw/editor/HwMenuBar.h"
#include "client/hw/editor/HwTray.h"
#include "client/hw/editor/HwXErrorGuard.h"
#include "client/hw/face/HwFaceplate.h"
#include "client/hw/processor/HwProcessor.h"
#include "notices/NoticesOverlay.h"
#include "update/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace orvane::hw
{

/** The plug-in's window: the key bar over the photographed face, the display area under it and an information
    strip at the bottom, laid out at one base size and scaled as a whole when the host window is resized.

    A 30 Hz timer drains the processor's meter queues into the face and the displays and keeps the key bar,
    the info bar and the MIDI-learn indications current. Its helpers answer the face (EditorFaceHost), carry out
    keys and menus (EditorCommands) and run the file choosers and message boxes (EditorDialogs).
*/
class Editor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    //==============================================================================
    // Layout, in base pixels
    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }
    const EditorGeometry& getGeometry() const noexcept { return geometry; }

    void layoutContent();
    /** The window-size menu: asks the host for the size at a scale of the base size. */
    void chooseScale (double scale);
    /** Window pixels per base pixel. */
    float getContentScale() const noexcept { return contentScale; }
    bool isDisplayOpen() const;
    void setDisplayOpen (bool shouldBeOpen);
    void applyDisplayState();

    //==============================================================================
    // Refresh
    void updateTimer();
    juce::String barSignature() const;
    /** One refresh tick (public so that tests, tools and benchmarks can step it). */
    void tick();
    /** One refresh tick at a given time, for renderings that run faster than real time. */
    void tick (double nowSeconds);
    /** Repaints what shows presets, compare, undo and MIDI learn: the key bar, the face and the displays. */
    void repaintViews();

    /** The editor's whole area drawn into an image at a scale. */
    juce::Image snapshot (float scale);

    bool keyPressed (const juce::KeyPress& key) override;
    /** Opens a web page in the browser or a folder in the file manager (or hands it to onOpenExternally). */
    void openExternally (const juce::String& urlOrPath);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    //==============================================================================
    // Parts, for its helpers, tests and tools
    Processor& getProcessor() noexcept { return processor; }
    LookAndFeel& getLookAndFeel() noexcept { return lookAndFeel; }
    MenuBar& getMenuBar() noexcept { return menuBar; }
    Faceplate& getFaceplate() noexcept { return *faceplate; }
    DisplayUnit& getDisplayUnit() noexcept { return *displayUnit; }
    orvanenotices::Overlay& getNotices() noexcept { return notices; }
    update::UpdateChecker& getUpdates() noexcept { return updates; }
    EditorFaceHost& getFaceHost() noexcept { return faceHost; }
    EditorCommands& getCommands() noexcept { return commands; }
    EditorDialogs& getDialogs() noexcept { return dialogs; }
    const FaceLayout& getLayout() const noexcept { return layout; }
    const juce::String& getInfoText() const noexcept { return infoBar.text; }
    juce::Component& getContent() noexcept { return content; }
    juce::Component& getTray() noexcept { return tray; }
    juce::Component& getInfoBar() noexcept { return infoBar; }
    const FeedAssembler& getFeedAssembler() const noexcept { return feedAssembler; }
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }

    /** Called instead of the desktop's file browser or web browser, when set (tests). */
    std::function<void (const juce::String&)> onOpenExternally;

    static constexpr int tickHz = 30;
    /** No text in the window is drawn smaller than this, in window pixels. */
    static constexpr float legibleTextPixels = 7.0f;

private:
    struct Content : juce::Component
    {
        explicit Content (const LookAndFeel& lf)
            : lookAndFeel (lf)
        {
        }
        void paint (juce::Graphics& g) override;
        const LookAndFeel& lookAndFeel;
    };

    /** The info bar speaks for every control in the window; a floating tip shows only while it is out of sight. */
    struct Tooltips final : juce::TooltipWindow
    {
        Tooltips (Editor& e)
            : juce::TooltipWindow (&e, 700)
            , editor (e)
        {
        }
        juce::String getTipFor (juce::Component& c) override;
        Editor& editor;
    };

    void timerCallback() override;
    juce::String infoTextUnderMouse() const;

public:
    /** Whether the whole info bar is on screen and uncovered, so that it can speak for the control under the mouse. */
    bool isInfoBarInSight() const;

private:
    XErrorGuard xErrors; // first: it outlives every window the editor makes
    Processor& processor;
    Theme theme;
    LookAndFeel lookAndFeel;
    FaceLayout layout;
    EditorGeometry geometry{theme, layout};
    EditorFaceHost faceHost{*this};
    EditorCommands commands{*this};
    int baseWidth = 800;
    int baseHeight = 400;
    Content content{lookAndFeel};
    MenuBar menuBar;
    InfoBar infoBar{lookAndFeel, processor.getSpec().product.model};
    Tray tray;
    juce::Component unitClip;
    std::unique_ptr<Faceplate> faceplate;
    std::unique_ptr<DisplayUnit> displayUnit;
    bool displayApplied = false;
    float contentScale = 1.0f;
    double chosenScale = 0.0;
    double chosenAtMs = 0.0;
    juce::Rectangle<int> keptSize;
    static constexpr double hostAnswerMs = 1000.0;
    Tooltips tooltipWindow{*this};
    orvanenotices::Overlay notices;
    update::UpdateChecker updates{processor.getSpec().product.id, processor.getSpec().product.version, *this,
                                  &lookAndFeel};
    FeedAssembler feedAssembler;
    juce::String barSignatureCache;
    EditorDialogs dialogs{*this};

    JUCE_DECLARE_WEAK_REFERENCEABLE (Editor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace orvane::hw
