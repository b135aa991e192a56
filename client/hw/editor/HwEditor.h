#pragma once

#include "client/hw/displays/HwDisplayUnit.h"
#include "client/hw/face/HwFaceplate.h"
#include "client/hw/editor/HwMenuBar.h"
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
    the info bar and the MIDI-learn indications current. The editor is also the face's host: it answers its
    learn menus, learn clicks and tooltips.
*/
class Editor : public juce::AudioProcessorEditor, public FaceHost, private juce::Timer
{
public:
    enum Shape : int
    {
        standard = 0,
        compact = 1,
        slim = 2,
        tall = 3
    };

    struct ChooserRequest
    {
        juce::String title;
        int flags = 0;
        juce::String patterns;
        juce::File initial;
    };

    explicit Editor (Processor& processor);
    ~Editor() override;

    //==============================================================================
    // Geometry, in base pixels
    Shape shape() const;
    float earCrop() const;
    juce::Rectangle<float> unitArea() const;
    juce::Rectangle<float> trayArea() const;
    float faceHeight() const;
    juce::Rectangle<float> displayArea() const;
    int baseHeightFor (bool open) const;
    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }

    void layoutContent();
    bool isDisplayOpen() const;
    void setDisplayOpen (bool shouldBeOpen);
    void applyDisplayState();

    //==============================================================================
    // Refresh
    void updateTimer();
    juce::String barSignature() const;
    juce::String learnBanner() const;
    void learnStateChanged();
    /** One refresh tick (public so that tests, tools and benchmarks can step it). */
    void tick();
    /** One refresh tick at a given time, for renderings that run faster than real time. */
    void tick (double nowSeconds);

    /** The editor's whole area drawn into an image at a scale. */
    juce::Image snapshot (float scale);

    //==============================================================================
    // Commands, menus and dialogs
    void keyClicked (const juce::String& key);
    void showMenuAt (const juce::PopupMenu& menu, juce::Rectangle<float> barArea, std::function<void (int)> onResult);
    juce::PopupMenu buildMainMenu (bool withCommands);
    juce::PopupMenu buildMidiMenu();
    juce::PopupMenu buildSettingsMenu();
    void chooseMainItem (int id);
    void chooseSettingsItem (int id);
    void launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> onChosen);
    void launchSaveChooser();
    void launchLoadChooser();
    bool loadPresetFile (const juce::File& file);
    bool savePresetFile (const juce::File& file);
    void showMessage (const juce::String& title, const juce::String& text);
    void showAbout();
    bool keyPressed (const juce::KeyPress& key) override;

    juce::String labelFor (const ControlSpec& spec) const;
    juce::PopupMenu learnMenuFor (const ControlSpec& spec) const;
    void chooseLearnItem (const ControlSpec& spec, int id);

    //==============================================================================
    // FaceHost
    void showLearnMenu (const ControlSpec& spec) override;
    bool isLearnMode() const override;
    void learnClicked (const ControlSpec& spec) override;
    juce::String armedParam() const override;
    juce::String tooltipFor (const ControlSpec& spec) const override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    //==============================================================================
    // Parts, for tests and tools
    Processor& getProcessor() noexcept { return processor; }
    LookAndFeel& getLookAndFeel() noexcept { return lookAndFeel; }
    MenuBar& getMenuBar() noexcept { return menuBar; }
    Faceplate& getFaceplate() noexcept { return *faceplate; }
    DisplayUnit& getDisplayUnit() noexcept { return *displayUnit; }
    orvanenotices::Overlay& getNotices() noexcept { return notices; }
    update::UpdateChecker& getUpdates() noexcept { return updates; }
    const FaceLayout& getLayout() const noexcept { return layout; }
    const juce::String& getInfoText() const noexcept { return infoBar.text; }
    const juce::Array<juce::File>& getUserPresetFiles() const noexcept { return userPresetFiles; }
    juce::Component& getContent() noexcept { return content; }
    juce::Component& getTray() noexcept { return tray; }
    juce::Component& getInfoBar() noexcept { return infoBar; }
    const FeedAssembler& getFeedAssembler() const noexcept { return feedAssembler; }

    /** Called instead of the desktop's file browser or web browser, when set (tests). */
    std::function<void (const juce::String&)> onOpenExternally;

    static constexpr int tickHz = 30;

private:
    struct Content : juce::Component
    {
        explicit Content (Editor& e)
            : editor (e)
        {
        }
        void paint (juce::Graphics& g) override;
        Editor& editor;
    };

    struct InfoBar : juce::Component
    {
        explicit InfoBar (Editor& e)
            : editor (e)
        {
            setInterceptsMouseClicks (false, false);
        }
        void paint (juce::Graphics& g) override;
        Editor& editor;
        juce::String text;
    };

    struct Tray : juce::Component
    {
        Tray() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;
        float earWidth = 40.0f;
        bool tall = false;
    };

    void timerCallback() override;
    juce::String infoTextUnderMouse() const;
    juce::String parameterName (const juce::String& id) const;
    void repaintViews();
    void openExternally (const juce::String& urlOrPath);
    bool writePresetFile (const juce::File& file);
    const ProductInfo& product() const noexcept;

    Processor& processor;
    Theme theme;
    LookAndFeel lookAndFeel;
    FaceLayout layout;
    int baseWidth = 800;
    int baseHeight = 400;
    Content content{*this};
    MenuBar menuBar;
    InfoBar infoBar{*this};
    Tray tray;
    juce::Component unitClip;
    std::unique_ptr<Faceplate> faceplate;
    std::unique_ptr<DisplayUnit> displayUnit;
    bool displayApplied = false;
    juce::TooltipWindow tooltipWindow{this, 700};
    orvanenotices::Overlay notices;
    update::UpdateChecker updates{processor.getSpec().product.id, processor.getSpec().product.version, *this,
                                  &lookAndFeel};
    FeedAssembler feedAssembler;
    double learnedAtMs = 0.0;
    juce::String barSignatureCache;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Array<juce::File> userPresetFiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Editor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace orvane::hw
