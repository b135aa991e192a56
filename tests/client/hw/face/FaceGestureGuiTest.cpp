#include "support/FaceRig.h"

#include <gtest/gtest.h>

using orvane::hw::ControlSpec;
using zqtest::FaceRig;
using zqtest::GestureCounter;
using zqtest::mouseAt;

namespace
{
struct GestureRig : FaceRig
{
    GestureRig() { processor->addListener (&gestures); }
    ~GestureRig() { processor->removeListener (&gestures); }

    size_t checkpoints() const { return processor->getUndoHistory().getStacks().undo.size(); }
    int indexOf (const juce::String& id) const { return processor->parameter (id)->getParameterIndex(); }

    GestureCounter gestures;
};
} // namespace

TEST (FaceGestures, DragWheelAndDoubleClickEachMakeOneHostGestureAndOneUndoStep)
{
    GestureRig rig;
    auto& p = *rig.processor;
    auto face = rig.faceplate (800);
    auto* knob = face->control ("threshold");
    ASSERT_NE (knob, nullptr);
    const auto threshold = rig.indexOf ("threshold");
    const juce::Point<float> at{40.0f, 40.0f};
    zqtest::set (p, "threshold", -60.0f); // as automation would: no gesture, no checkpoint
    const auto start = zqtest::valueOf (p, "threshold");

    // A plain click moves nothing and tells the host nothing.
    knob->mouseDown (mouseAt (*knob, at));
    knob->mouseUp (mouseAt (*knob, at));
    EXPECT_EQ (rig.gestures.totalBegins(), 0);
    EXPECT_EQ (rig.checkpoints(), 0u);

    // A drag of many steps: one gesture, one checkpoint.
    knob->mouseDown (mouseAt (*knob, at));
    for (int i = 1; i <= 6; ++i)
        knob->mouseDrag (mouseAt (*knob, at.translated (0.0f, -8.0f * (float) i), {}, 1, at));
    EXPECT_TRUE (knob->isGestureOpen());
    knob->mouseUp (mouseAt (*knob, at.translated (0.0f, -48.0f)));
    EXPECT_EQ (rig.gestures.begins[threshold], 1);
    EXPECT_EQ (rig.gestures.ends[threshold], 1);
    EXPECT_EQ (rig.checkpoints(), 1u);
    const auto afterDrag = zqtest::valueOf (p, "threshold");
    EXPECT_GT (afterDrag, start);

    // A wheel turn of several notches: one gesture that ends once, 650 ms after the last notch.
    for (int i = 0; i < 3; ++i)
        knob->mouseWheelMove (mouseAt (*knob, at), zqtest::wheelBy (0.1f));
    EXPECT_EQ (rig.gestures.begins[threshold], 2);
    EXPECT_EQ (rig.gestures.ends[threshold], 1);
    zqtest::pump (300);
    EXPECT_EQ (rig.gestures.ends[threshold], 1);
    zqtest::pump (700);
    EXPECT_EQ (rig.gestures.ends[threshold], 2);
    zqtest::pump (700);
    EXPECT_EQ (rig.gestures.ends[threshold], 2);
    EXPECT_EQ (rig.checkpoints(), 2u);
    const auto afterWheel = zqtest::valueOf (p, "threshold");
    EXPECT_GT (afterWheel, afterDrag);

    // A double click, with the presses and releases around it: one gesture to the default.
    knob->mouseDown (mouseAt (*knob, at));
    knob->mouseUp (mouseAt (*knob, at));
    knob->mouseDown (mouseAt (*knob, at, {}, 2));
    knob->mouseDoubleClick (mouseAt (*knob, at, {}, 2));
    knob->mouseUp (mouseAt (*knob, at, {}, 2));
    EXPECT_EQ (rig.gestures.begins[threshold], 3);
    EXPECT_EQ (rig.gestures.ends[threshold], 3);
    EXPECT_EQ (rig.checkpoints(), 3u);
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "threshold"), p.parameter ("threshold")->getDefaultValue());
    EXPECT_EQ (rig.gestures.totalBegins(), 3); // nothing else was touched

    // Each gesture is one step back.
    auto& history = p.getUndoHistory();
    history.undo();
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "threshold"), afterWheel);
    history.undo();
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "threshold"), afterDrag);
    history.undo();
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "threshold"), start);
}

TEST (FaceGestures, PowerKeyAndRadioKeysWithACompanionAreOneUndoStep)
{
    GestureRig rig;
    auto& p = *rig.processor;
    auto face = rig.faceplate (800);

    auto* power = face->control ("key_power");
    power->mouseDown (mouseAt (*power, {5.0f, 5.0f}));
    EXPECT_EQ (rig.gestures.begins[rig.indexOf ("bypass")], 1);
    EXPECT_EQ (rig.gestures.ends[rig.indexOf ("bypass")], 1);
    EXPECT_EQ (rig.checkpoints(), 1u);
    p.getUndoHistory().undo();
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "bypass"), 0.0f);

    // A radio key selecting quality 2x, with bypass as its companion (lit and cleared with it).
    ControlSpec spec;
    spec.id = "radio";
    spec.kind = ControlSpec::Kind::lever;
    spec.param = "quality";
    spec.selectValue = 1.0f;
    spec.companion = "bypass";
    spec.bounds = {0.0f, 0.0f, 40.0f, 20.0f};
    auto radio = rig.control (spec, 1.0f);

    zqtest::set (p, "bypass", 1.0f);
    zqtest::set (p, "quality", 0.0f);
    rig.gestures.begins.clear();
    rig.gestures.ends.clear();
    const auto before = rig.checkpoints();

    radio->mouseDown (mouseAt (*radio, {5.0f, 5.0f}));
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "quality"), 1.0f);
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "bypass"), 0.0f);
    EXPECT_EQ (rig.gestures.begins[rig.indexOf ("quality")], 1);
    EXPECT_EQ (rig.gestures.begins[rig.indexOf ("bypass")], 1);
    EXPECT_EQ (rig.gestures.ends[rig.indexOf ("bypass")], 1);
    EXPECT_EQ (rig.checkpoints(), before + 1);

    // Pressed again nothing differs, so the host hears nothing.
    radio->mouseDown (mouseAt (*radio, {5.0f, 5.0f}));
    EXPECT_EQ (rig.gestures.totalBegins(), 2);

    // With shift the companion alone is set.
    radio->mouseDown (mouseAt (*radio, {5.0f, 5.0f}, juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "bypass"), 1.0f);
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "quality"), 1.0f);

    // One step undoes the shift press, the next one both parameters of the plain press.
    p.getUndoHistory().undo();
    p.getUndoHistory().undo();
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "quality"), 0.0f);
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "bypass"), 1.0f);
}

TEST (FaceGestures, AWheelTurnDuringADragSharesItsGestureAndADestroyedControlEndsIt)
{
    GestureRig rig;
    const auto index = rig.indexOf ("outputGain");
    const juce::Point<float> at{40.0f, 40.0f};
    {
        auto knob = rig.control ("output_gain");
        knob->mouseDown (mouseAt (*knob, at));
        knob->mouseDrag (mouseAt (*knob, at.translated (0.0f, -30.0f), {}, 1, at));
        knob->mouseWheelMove (mouseAt (*knob, at), zqtest::wheelBy (0.2f));
        knob->mouseUp (mouseAt (*knob, at));
        EXPECT_EQ (rig.gestures.ends[index], 0); // the wheel still holds it
        zqtest::pump (800);
        EXPECT_EQ (rig.gestures.begins[index], 1);
        EXPECT_EQ (rig.gestures.ends[index], 1);

        knob->mouseDown (mouseAt (*knob, at));
        knob->mouseDrag (mouseAt (*knob, at.translated (0.0f, 30.0f), {}, 1, at));
    }
    EXPECT_EQ (rig.gestures.begins[index], 2);
    EXPECT_EQ (rig.gestures.ends[index], 2);
}
