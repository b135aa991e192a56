#include "Lv2Controls.h"
#include "client/lv2/Lv2Plugin.h"
#include "client/lv2/Lv2Ui.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>

#include <functional>
#include <map>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
/** A host for one instance and its UI: control ports, the host's window, and every write and touch the UI makes. */
struct UiRig
{
    explicit UiRig (bool withUi = true)
    {
        plugin.reset (orvane::lv2::Plugin::instantiate (48000.0, pluginFeatures));
        const auto& layout = plugin->getLayout();
        connectDefaultControls (*plugin, controls);
        for (int ch = 0; ch < 2; ++ch)
        {
            audio[ch].assign (256, 0.0f);
            plugin->connect (layout.audioInPort (ch), audio[ch].data());
            plugin->connect (layout.audioOutPort (ch), audio[ch].data());
        }
        plugin->activate();

        // The host's window is the host's own, made through its own X connection.
        display = XOpenDisplay (nullptr);
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 1000, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);

        if (withUi)
            openUi();
    }

    void openUi()
    {
        instanceAccess.data = plugin.get();
        parent.data = (void*) (uintptr_t) window;
        touchFeature.data = &touch;
        widget = nullptr;
        ui.reset (orvane::lv2::Ui::instantiate (&UiRig::write, this, &widget, uiFeatures));
    }

    ~UiRig()
    {
        ui.reset();
        plugin->deactivate();
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    /** A block of audio, as the host's audio thread runs it, then the host's idle calls for a while. */
    void blockThenIdle (int idles = 5)
    {
        plugin->run (256);
        for (int i = 0; i < idles; ++i)
        {
            ui->idle();
            juce::Thread::sleep (20);
        }
    }

    /** The host's idle calls, with blocks between, until `done` or a few seconds have passed. */
    bool idleUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (done())
                return true;
            blockThenIdle (1);
        }
        return done();
    }

    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto* rig = static_cast<UiRig*> (c);
        ASSERT_EQ (size, sizeof (float));
        ASSERT_EQ (format, 0u);
        rig->events.add ("write " + juce::String (port) + " " + juce::String (*(const float*) buffer, 3));
        rig->controls[port] = *(const float*) buffer; // the host takes it into its port
    }

    uint32_t portOf (const char* id) const
    {
        return (uint32_t) plugin->getLayout().portOf (*plugin->getProcessor().parameter (id));
    }

    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map map{this, [] (LV2_URID_Map_Handle h, const char* uri)
                     {
                         auto& u = static_cast<UiRig*> (h)->urids;
                         return u.emplace (uri, (LV2_URID) u.size() + 1).first->second;
                     }};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* pluginFeatures[2]{&mapFeature, nullptr};
    std::unique_ptr<orvane::lv2::Plugin> plugin;
    std::vector<float> controls;
    std::vector<float> audio[2];

    Display* display = nullptr;
    Window window = 0;
    LV2UI_Touch touch{this, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                          static_cast<UiRig*> (h)->events.add ((grabbed ? "grab " : "release ") + juce::String (port));
                      }};
    LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, nullptr}, parent{LV2_UI__parent, nullptr},
        touchFeature{LV2_UI__touch, nullptr};
    const LV2_Feature* uiFeatures[5]{&mapFeature, &instanceAccess, &parent, &touchFeature, nullptr};
    LV2UI_Widget widget;
    std::unique_ptr<orvane::lv2::Ui> ui;
    juce::StringArray events;
};
} // namespace

TEST (Lv2Ui, OpensTheEditorInTheHostsWindowAndWritesNothingWhileNothingChanges)
{
    UiRig rig;
    ASSERT_NE (rig.ui, nullptr);
    ASSERT_NE (rig.widget, nullptr);
    ASSERT_NE (rig.ui->getEditor(), nullptr);
    EXPECT_EQ (rig.ui->getEditor()->getWidth(), 1200);

    for (int i = 0; i < 20; ++i)
        rig.blockThenIdle (1);
    EXPECT_TRUE (rig.events.isEmpty()) << rig.events.joinIntoString (", ");
}

TEST (Lv2Ui, EveryChangeThatIsNotTheHostsBecomesAPortWrite)
{
    UiRig rig;
    ASSERT_NE (rig.ui, nullptr);
    auto& processor = rig.plugin->getProcessor();
    const auto threshold = juce::String (rig.portOf ("threshold"));
    const auto mix = juce::String (rig.portOf ("mix"));
    const auto enabled = juce::String (rig.portOf ("bypass"));

    // A knob on the face: a gesture around the change.
    auto* parameter = processor.parameter ("threshold");
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (-24.0f));
    parameter->endChangeGesture();
    rig.blockThenIdle();
    EXPECT_EQ (rig.events.joinIntoString (", "),
               "grab " + threshold + ", write " + threshold + " -24.000, release " + threshold);

    // Undo puts it back; the power key switches the host's enabled port.
    rig.events.clear();
    processor.getUndoHistory().undo();
    rig.blockThenIdle();
    EXPECT_TRUE (rig.events.contains ("write " + threshold + " 0.000")) << rig.events.joinIntoString (", ");
    rig.events.clear();
    processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    rig.blockThenIdle();
    EXPECT_TRUE (rig.events.contains ("write " + enabled + " 0.000")) << rig.events.joinIntoString (", ");

    // A/B: slot B starts as a copy, a change there, then back to A moves the host's port back.
    processor.selectCompareSlot (orvane::hw::Processor::B);
    processor.parameter ("mix")->setValueNotifyingHost (0.5f);
    rig.events.clear();
    processor.selectCompareSlot (orvane::hw::Processor::A);
    rig.blockThenIdle();
    EXPECT_TRUE (rig.events.contains ("write " + mix + " 100.000")) << rig.events.joinIntoString (", ");
}

TEST (Lv2Ui, ALearnedControllerMovedWhileTheEditorIsOpenBecomesAPortWrite)
{
    // Learned while no UI was open: the plug-in's own message thread completes the learn.
    UiRig rig (false);
    auto& learn = rig.plugin->getProcessor().getMidiLearn();
    learn.armFor ("mix");
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    learn.processMidi (midi);
    for (int i = 0; i < 200 && learn.getMappings().size() != 1; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (learn.getMappings().size(), 1u);

    rig.openUi();
    ASSERT_NE (rig.ui, nullptr);
    const auto mix = juce::String (rig.portOf ("mix"));
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
    learn.processMidi (midi);
    EXPECT_TRUE (rig.idleUntil ([&] { return rig.events.contains ("write " + mix + " 0.000"); }))
        << rig.events.joinIntoString (", ");
}

TEST (Lv2Ui, HostChangesReachTheEditorWithoutBeingWrittenBack)
{
    UiRig rig;
    ASSERT_NE (rig.ui, nullptr);
    auto* parameter = rig.plugin->getProcessor().parameter ("outputGain");

    struct Seen final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    } seen;
    parameter->addListener (&seen);

    rig.controls[rig.portOf ("outputGain")] = 6.0f;
    rig.plugin->run (256);
    rig.idleUntil ([&] { return !seen.values.empty(); });
    ASSERT_FALSE (seen.values.empty()); // the face's attachment hears it within an editor tick
    EXPECT_NEAR (parameter->convertFrom0to1 (seen.values.back()), 6.0f, 1.0e-4f);
    EXPECT_TRUE (rig.events.isEmpty()) << rig.events.joinIntoString (", ");

    // During a drag the host hands back an earlier write: the parameter stays where the editor has it.
    for (const float db : {1.0f, 2.0f, 3.0f})
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (db));
    rig.controls[rig.portOf ("outputGain")] = 1.0f;
    rig.plugin->run (256);
    EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), 3.0f, 1.0e-4f);
    parameter->removeListener (&seen);
}
