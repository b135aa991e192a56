/*
 * Test fixtures for the hardware face. A FaceRig owns the real processor together with its shipped
 * theme, look-and-feel and layout. It builds single controls or a whole faceplate, all wired to a
 * RecordingHost that records menu and learn requests. GestureCounter, attached as a processor
 * listener, counts gesture begins and ends for each parameter index. mouseAt, rightClickAt and
 * wheelBy build input that tests pass straight to a component's handlers, and pump lets timers and
 * asynchronous callbacks fire.
 */
#pragma once

#include "client/hw/face/HwFaceplate.h"
#include "client/hw/processor/HwProcessor.h"
#include "support/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace zqtest
{

/** An editor stand-in that records what the face asks of it. */
struct RecordingHost final : orvane::hw::FaceHost
{
    // Each menu request and each learn click appends the control's id, so a test can check both
    // which controls asked and how often.
    void showLearnMenu (const orvane::hw::ControlSpec& spec) override { menus.add (spec.id); }
    bool isLearnMode() const override { return learnMode; }
    void learnClicked (const orvane::hw::ControlSpec& spec) override { learnClicks.add (spec.id); }
    juce::String armedParam() const override { return armed; }
    juce::String tooltipFor (const orvane::hw::ControlSpec& spec) const override { return "tip for " + spec.id; }

    // The test sets learnMode and armed to steer what the face sees; tooltipFor always answers
    // with a fixed text built from the id.
    bool learnMode = false;
    juce::String armed;
    juce::StringArray menus, learnClicks;
};

/** Counts host gestures per parameter index, as a host would see them. */
struct GestureCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // An index not yet in either map starts counting from zero on its first use.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    int totalBegins() const
    {
        int n = 0;
        for (const auto& [index, count] : begins)
            n += count;
        return n;
    }

    std::map<int, int> begins, ends;
};

/** The real processor with the shipped theme and layout, ready to build face controls or a faceplate. */
struct FaceRig
{
    // Members initialise in their declared order, and this chain depends on it: the theme reads
    // the processor's spec, the look-and-feel takes the theme, and the layout takes the unit spec.
    // Reordering the member declarations would break this.
    FaceRig()
        : processor (makeProcessor())
        , theme (makeTheme (*processor))
        , lookAndFeel (theme)
        , layout (orvane::hw::FaceLayout::forUnit (processor->getSpec()))
    {
    }

    static orvane::hw::Theme makeTheme (orvane::hw::Processor& p)
    {
        auto t = orvane::hw::Theme::fromJson (p.getSpec().face.themeJson);
        t.loadBrandTypefaces();
        return t;
    }

    /** The shipped control of that id, built alone at the given scale. */
    std::unique_ptr<orvane::hw::FaceControl> control (const juce::String& id, float scale = 0.5f)
    {
        // Precondition: the id must name a control in the shipped layout, because the lookup
        // result is dereferenced directly.
        return control (*layout.find (id), scale);
    }

    std::unique_ptr<orvane::hw::FaceControl> control (const orvane::hw::ControlSpec& spec, float scale = 0.5f,
                                                      bool hasArt = true)
    {
        auto c = std::make_unique<orvane::hw::FaceControl> (*processor, host, lookAndFeel, spec, hasArt,
                                                            processor->getSpec().face.image);
        c->scale = scale;
        // The bounds cover the control's art extent at that scale, rounded outwards to whole
        // pixels: an extent of 101 by 61 at the origin, at scale 0.5, gives 50.5 by 30.5 and so 51
        // by 31.
        c->setBounds ((spec.artExtent() * scale).getSmallestIntegerContainer());
        return c;
    }

    std::unique_ptr<orvane::hw::Faceplate> faceplate (int width = 800)
    {
        auto face =
            std::make_unique<orvane::hw::Faceplate> (*processor, host, lookAndFeel, processor->getSpec().face, layout);
        // The height keeps the layout's aspect ratio: a layout 1600 by 600 at width 800 gives 800
        // * 600 / 1600 = 300.
        face->setSize (width, juce::roundToInt ((float) width * layout.height / layout.width));
        return face;
    }

    std::unique_ptr<orvane::hw::Processor> processor;
    orvane::hw::Theme theme;
    orvane::hw::LookAndFeel lookAndFeel;
    orvane::hw::FaceLayout layout;
    RecordingHost host;
};

/** A pointer event on a component, in its own coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1,
                                 juce::Point<float> downAt = {-1.0f, -1.0f})
{
    // The left button is always added to the given modifiers. A downAt with a negative x means the
    // press began at p itself.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             mods.withFlags (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downAt.x < 0.0f ? p : downAt, now, clicks, false);
}

inline juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    // Only the right button is held, and the press began where the event lands.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1,
                             false);
}

inline juce::MouseWheelDetails wheelBy (float deltaY, float deltaX = 0.0f)
{
    // The struct is value-initialised and then each field is set explicitly, so no flag is left
    // unset; deltaY carries the vertical wheel amount.
    juce::MouseWheelDetails w{};
    w.deltaX = deltaX;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

/** Lets timers and asynchronous callbacks run. */
inline void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace zqtest
