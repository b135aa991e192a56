#pragma once

#include "client/hw/editor/HwXErrorGuard.h"
#include "client/lv2/Lv2MessageLoop.h"
#include "client/lv2/Lv2Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <lv2/ui/ui.h>

namespace orvane::lv2
{

/** The editor inside the host's X11 window. The host's UI thread is JUCE's message thread while it lives, driven
    by the host's idle calls. Every parameter change that does not come from the host reaches the host as a port
    write, with touch around gestures, so the host records automation from the editor. */
class Ui final : private juce::Component, private juce::ComponentListener, private juce::AudioProcessorListener
{
public:
    Ui (Plugin& plugin, LV2UI_Write_Function write, LV2UI_Controller controller, void* parentWindow,
        const LV2UI_Resize* hostResize, const LV2UI_Touch* touch);
    ~Ui() override;

    static Ui* instantiate (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features);

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();
    int resize (int width, int height);

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

private:
    void flushWrites();
    void queueWrite (uint32_t port, float value);
    void requestResize();

    void resized() override;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void gesture (int index, bool grabbed);

    HostDrivenMessageLoop loop; // first: the editor is made and destroyed on the thread it makes current
    hw::XErrorGuard xErrors;    // then: it outlives the window in the host's
    Plugin& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2UI_Touch* touch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<std::atomic<float>[]> pendingValue;
    std::unique_ptr<std::atomic<bool>[]> pending;
    bool hostResizing = false;
};

} // namespace orvane::lv2
