/*
 * Checks FaceLayout::parse against a table of small controls.json texts, and FaceLayout::forUnit
 * against the layout shipped with the unit. Each Case holds a JSON text, the exact errors expected
 * and an optional check on the parsed layout. The loop parses every case with the same three known
 * parameter names and the two bindings from testBindings. artPass and knob build the surrounding
 * document, so each case writes only the part it tests. Errors are compared as one newline-joined
 * string, so their order and their count both matter.
 */
#include "client/hw/face/HwFace.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <functional>

using orvane::hw::Binding;
using orvane::hw::ControlSpec;
using orvane::hw::FaceLayout;

namespace
{
// The parameter names the parser is told the unit has; "nope" in the validation case is absent
// from them, which is what produces the not-a-parameter message.
const juce::StringArray knownParams{"gain", "mode", "bypass"};

// Bindings keyed by control id: controls with id "vu" or "key_out" take param, modes and default
// from here rather than from their JSON. The key copy differs only by value 1, which the radio-key
// case expects to see as selectValue.
std::map<juce::String, Binding> testBindings()
{
    Binding meter;
    meter.param = "view:meter";
    meter.modes = {"in", "out", "gr"};
    // Expected as defaultIndex 2 on both bound controls, even though the JSON for key_out says
    // default 0.
    meter.defaultState = 2;
    Binding key = meter;
    key.value = 1.0f;
    return {{"vu", meter}, {"key_out", key}};
}

// An art-pass document of 1000 x 500 pixels around the given controls and extra top-level keys.
juce::String artPass (const juce::String& controls, const juce::String& extra = {})
{
    // With extra empty no comma is added, so artPass("") gives the format, a 1000 x 500 image and
    // an empty controls array; any extra keys sit between image and controls.
    return R"({"format": "zq.hw.controls/1", "image": {"width": 1000, "height": 500}, )" + extra +
           (extra.isEmpty() ? "" : ", ") + R"("controls": [)" + controls + "]}";
}

// One knob with id "k" bound to gain, centre 100,100 and radius 50; extra keys follow after a
// comma. Without a strip its art extent is the square 50,50,100,100.
juce::String knob (const juce::String& extra)
{
    return R"({"id": "k", "type": "knob", "param": "gain", "centre": [100, 100], "radius": 50)" +
           (extra.isEmpty() ? juce::String() : ", " + extra) + "}";
}

struct Case
{
    const char* name;
    juce::String text;
    juce::StringArray errors;
    // May be left empty, as several cases do; the loop then only compares errors.
    std::function<void (const FaceLayout&)> check;
    bool exactErrors = true; // false: the check looks at the errors itself
};

// Turns a braced list into a vector so EXPECT_EQ can compare it with the scale and marks fields.
std::vector<std::pair<float, float>> pairs (std::initializer_list<std::pair<float, float>> list)
{
    return list;
}
} // namespace

TEST (FaceLayout, ParsesAndValidatesFixtures)
{
    const std::vector<Case> cases{
        {"text that is not JSON",
         "{ nope",
         {},
         [] (const FaceLayout& l)
         {
             // The parser's reason follows a fixed prefix and is not pinned here, so exactErrors
             // is false and this check asks for one error that starts with the prefix and carries
             // more text after it.
             ASSERT_EQ (l.errors.size(), 1);
             EXPECT_TRUE (l.errors[0].startsWith ("controls.json is not a JSON object: "));
             EXPECT_GT (l.errors[0].length(), juce::String ("controls.json is not a JSON object: ").length());
             EXPECT_TRUE (l.controls.empty());
         },
         false},
        {"a JSON array",
         "[1, 2]",
         {"controls.json is not a JSON object: "},
         [] (const FaceLayout& l) { EXPECT_TRUE (l.controls.empty()); }},
        {"a foreign format stops before reading and validating",
         R"({"format": "other/2", "controls": [{"type": "bogus"}]})",
         {"format is other/2; this layer reads zq.hw.controls/1"},
         [] (const FaceLayout& l) { EXPECT_TRUE (l.controls.empty()); }},
        {"neither format nor version is read as version 0",
         R"({"art": {"width": 10, "height": 10}, "controls": [{"id": "a", "type": "knob", "param": "gain", "cx": 5, "cy": 5, "r": 2}]})",
         {"version is 0; this layer reads version 1"},
         [] (const FaceLayout& l)
         {
             // The legacy keys art, cx, cy and r are still read at version 0: the control is kept
             // alongside the version error and the image file falls back to art.png.
             EXPECT_EQ (l.version, 0);
             ASSERT_EQ (l.controls.size(), 1u);
             EXPECT_EQ (l.controls[0].centre, juce::Point<float> (5.0f, 5.0f));
             EXPECT_EQ (l.art, "art.png");
         }},
        {"version 1 vu defaults",
         R"({"version": 1, "art": {"file": "a.png", "width": 100, "height": 100, "scale": 1},
              "controls": [{"id": "m", "type": "vu", "x": 10, "y": 10, "w": 40, "h": 20, "source": "out", "angles": [1, 2, 3]}]})",
         {},
         [] (const FaceLayout& l)
         {
             const auto& m = l.controls.at (0);
             EXPECT_EQ (m.kind, ControlSpec::Kind::vu);
             // Defaults expected for a vu that gives only bounds, source and angles; its three
             // angles go with positions 3.
             EXPECT_FLOAT_EQ (m.angleMin, -48.0f);
             EXPECT_EQ (m.pivot, juce::Point<float> (30.0f, 29.0f));
             EXPECT_FLOAT_EQ (m.needle, 17.0f);
             EXPECT_EQ (m.positions, 3);
             EXPECT_EQ (l.art, "a.png");
         }},
        {"art pass without controls",
         R"({"format": "zq.hw.controls/1"})",
         {"no controls array", "art needs a width, a height and a scale"},
         {}},
        {"an empty controls array is clean",
         artPass (""),
         {},
         [] (const FaceLayout& l)
         {
             // artPass gives no scale in its image, so 2 is the expected default.
             EXPECT_EQ (l.version, 1);
             EXPECT_FLOAT_EQ (l.scale, 2.0f);
             EXPECT_EQ (l.art, "art.png");
         }},
        {"scale 1x",
         R"({"format": "zq.hw.controls/1", "image": {"width": 9, "height": 9, "scale": "1x"}, "controls": []})",
         {},
         [] (const FaceLayout& l) { EXPECT_FLOAT_EQ (l.scale, 1.0f); }},
        {"scale below 1 reads 1",
         R"({"format": "zq.hw.controls/1", "image": {"width": 9, "height": 9, "scale": "0.5x"}, "controls": []})",
         {},
         [] (const FaceLayout& l) { EXPECT_FLOAT_EQ (l.scale, 1.0f); }},
        {"badges: no rect is dropped, auto ink reads its hex digits",
         artPass (
             "",
             R"("badges": [{"id": "a", "kind": "text"}, {"id": "b", "ink": "auto", "tagline": true, "rect": [1, 2, 3, 4]},
                                     {"id": "c", "rect": [0, 0, 1, 1], "opacity": "0.5"}])"),
         {},
         [] (const FaceLayout& l)
         {
             // Badge "a" has no rect and is dropped, leaving b and c at indices 0 and 1.
             ASSERT_EQ (l.badges.size(), 2u);
             const auto& b = l.badges[0];
             EXPECT_EQ (b.id, "b");
             EXPECT_TRUE (b.inkAuto);
             EXPECT_EQ (b.ink, juce::Colour (0x00000ffau));
             EXPECT_EQ (b.tagline, "true");
             EXPECT_EQ (b.rect, juce::Rectangle<float> (1, 2, 3, 4));
             const auto& c = l.badges[1];
             // Badge c names no ink, align, direction or tagline, so these are the expected
             // defaults.
             EXPECT_EQ (c.ink, juce::Colour (0xffe6e7e8u));
             EXPECT_EQ (c.align, "left");
             EXPECT_EQ (c.direction, "down");
             EXPECT_EQ (c.tagline, "false");
             EXPECT_FLOAT_EQ (c.opacity, -1.0f); // a number written as text is not a number
         }},
        {"knob legend sorted by value, first and last labels kept",
         artPass (
             knob (R"("scale": [{"label": "hi", "value": 5, "angle": 90}, {"label": "lo", "value": -5, "angle": -90},
                                      {"label": "mid", "value": 0, "angle": 0}])")),
         {},
         [] (const FaceLayout& l)
         {
             const auto& k = l.controls.at (0);
             // The scale comes out sorted by value, whatever order the entries were written in.
             EXPECT_EQ (k.scale, pairs ({{-5.0f, -90.0f}, {0.0f, 0.0f}, {5.0f, 90.0f}}));
             EXPECT_EQ (k.labels, juce::StringArray ({"hi", "mid"}));
         }},
        {"knob legend with one usable entry is emptied",
         artPass (knob (R"("scale": [{"label": "a", "value": 1, "angle": 9}, {"label": "b", "value": 2}])")),
         {},
         [] (const FaceLayout& l) { EXPECT_TRUE (l.controls.at (0).scale.empty()); }},
        {"knob strip by name, art extent from the centre in frame",
         artPass (
             knob (R"("strip_kind": "big")"),
             R"("strips": {"big": {"image": "strips/big.png", "count": 8, "frame_size": [100, 100], "rect": [0, 0, 200, 200], "centre_in_frame": [40, 45]}})"),
         {},
         [] (const FaceLayout& l)
         {
             const auto& k = l.controls.at (0);
             EXPECT_TRUE (k.strip.isValid());
             // The expected x and y equal the centre 100,100 minus centre_in_frame 40,45 times
             // rect over frame size, 200 / 100 = 2: 100 - 80 = 20 and 100 - 90 = 10.
             EXPECT_EQ (k.artExtent(), juce::Rectangle<float> (20, 10, 200, 200));
         }},
        {"knob naming a missing strip falls back to its square",
         artPass (knob (R"("strip": "none")"), R"("strips": {})"),
         {},
         [] (const FaceLayout& l)
         {
             const auto& k = l.controls.at (0);
             EXPECT_FALSE (k.strip.isValid());
             // Centre minus radius, 100 - 50 = 50, with a side of twice the radius.
             EXPECT_EQ (k.artExtent(), juce::Rectangle<float> (50, 50, 100, 100));
         }},
        {"switch positions and angles",
         artPass (R"({"id": "two", "type": "switch", "param": "mode", "bounds": [0, 0, 10, 10]},
                      {"id": "three", "type": "switch", "param": "mode", "bounds": [0, 0, 10, 10], "states": ["a", "b", "c"]},
                      {"id": "rot", "type": "switch", "mech": "rotate", "param": "mode", "bounds": [0, 0, 10, 10], "default": 1})"),
         {},
         [] (const FaceLayout& l)
         {
             const auto& two = l.controls.at (0);
             // A switch with no states and no mech is a two-position lever at 0 and 180 degrees;
             // radius 5 is half the 10-pixel bounds.
             EXPECT_EQ (two.kind, ControlSpec::Kind::lever);
             EXPECT_EQ (two.positions, 2);
             EXPECT_EQ (two.angles, juce::Array<float> ({0.0f, 180.0f}));
             EXPECT_FLOAT_EQ (two.radius, 5.0f);
             EXPECT_EQ (l.controls.at (1).positions, 3);
             EXPECT_TRUE (l.controls.at (1).angles.isEmpty());
             const auto& rot = l.controls.at (2);
             EXPECT_EQ (rot.kind, ControlSpec::Kind::selector);
             EXPECT_TRUE (rot.angles.isEmpty());
             EXPECT_EQ (rot.defaultIndex, 1);
         }},
        {"bound radio key and meter",
         artPass (R"({"id": "key_out", "type": "switch", "param": "x", "bounds": [0, 0, 10, 10], "default": 0},
                      {"id": "vu", "type": "meter", "bounds": [100, 100, 200, 100], "pivot": [200, 300],
                       "marks": [{"label": "+10", "angle": 30}, {"label": "-10", "angle": -30}, {"label": "50%", "angle": 0},
                                 {"label": "  ", "angle": 5}, {"label": "0", "angle": 2}]})"),
         {},
         [] (const FaceLayout& l)
         {
             const auto& key = l.controls.at (0);
             // key_out wrote param "x", but the binding replaces it.
             EXPECT_EQ (key.param, "view:meter");
             EXPECT_FLOAT_EQ (key.selectValue, 1.0f);
             EXPECT_EQ (key.defaultIndex, 2);
             EXPECT_FALSE (key.unbound);
             const auto& vu = l.controls.at (1);
             // Mark labels are read as numbers: "+10" gives 10, "-10" gives -10 and "0" gives 0,
             // while "50%" and the blank label are dropped. The rest are sorted by value.
             EXPECT_EQ (vu.marks, pairs ({{-10.0f, -30.0f}, {0.0f, 2.0f}, {10.0f, 30.0f}}));
             EXPECT_EQ (vu.source, "view:meter");
             EXPECT_TRUE (vu.param.isEmpty());
             EXPECT_EQ (vu.defaultIndex, 2);
             EXPECT_FLOAT_EQ (vu.needle, 194.0f);
             EXPECT_FLOAT_EQ (vu.angleMin, -42.0f);
             EXPECT_TRUE (vu.bounds.isEmpty());
         }},
        {"lamps: power source, colour, radius from bounds",
         artPass (R"({"id": "p", "type": "lamp", "param": "bypass", "bounds": [0, 0, 20, 10], "colour": "#f8a609"},
                      {"id": "q", "type": "lamp", "param": "power", "radius": 3, "centre": [9, 9]})"),
         {},
         [] (const FaceLayout& l)
         {
             // A lamp on bypass is expected to read the power source and have its param cleared;
             // radius 10 is half the 20-pixel width.
             EXPECT_EQ (l.controls.at (0).source, "power");
             EXPECT_TRUE (l.controls.at (0).param.isEmpty());
             EXPECT_EQ (l.controls.at (0).colour, juce::Colour (0xfff8a609u));
             EXPECT_FLOAT_EQ (l.controls.at (0).radius, 10.0f);
             EXPECT_EQ (l.controls.at (1).source, "power");
         }},
        {"duplicate ids are both kept",
         artPass (knob ("") + ", " + knob ("")),
         {"control \"k\": id used twice"},
         [] (const FaceLayout& l) { EXPECT_EQ (l.controls.size(), 2u); }},
        {"half a pixel past the edge passes",
         artPass (R"({"id": "a", "type": "knob", "param": "gain", "centre": [10, 10], "radius": 10.5},
                      {"id": "b", "type": "knob", "param": "gain", "centre": [989.5, 489.5], "radius": 11})"),
         {},
         {}},
        {"0.6 pixel past the edge fails",
         artPass (R"({"id": "a", "type": "knob", "param": "gain", "centre": [10, 10], "radius": 10.6},
                      {"id": "b", "type": "knob", "param": "gain", "centre": [989.4, 250], "radius": 11.2})"),
         {"control \"a\": lies outside the art", "control \"b\": lies outside the art"},
         {}},
        {"every validation message",
         artPass (R"({"type": "knob", "param": "gain", "centre": [5, 5], "radius": 1},
                      {"id": "z", "type": "knob", "param": "nope", "centre": [5, 5]},
                      {"id": "u", "type": "slider"},
                      {"id": "n", "type": "knob", "param": "", "centre": [5, 5], "radius": 1},
                      {"id": "m", "type": "meter", "param": "", "bounds": [0, 0, 0, 0]})"),
         {"control \"u\": unknown type \"slider\"", "a control has no id", "control \"z\": needs r > 0",
          "control \"z\": param \"nope\" is not a parameter of this unit (bind it in FaceSpec::bindings)",
          "control \"m\": needs w and h > 0", "control \"m\": a meter needs a source (bind it)"},
         [] (const FaceLayout& l)
         {
             // The slider has an unknown type and is dropped, leaving 4 of 5 controls; "n", with
             // an empty param, is marked unbound and raises no error.
             EXPECT_EQ (l.controls.size(), 4u);
             EXPECT_TRUE (l.find ("n")->unbound);
             EXPECT_FALSE (l.find ("u").has_value());
         }},
        {"version-1 lever without param, one position",
         R"({"version": 1, "art": {"width": 100, "height": 100}, "controls": [{"id": "l", "type": "lever", "r": 4, "cx": 50, "cy": 50, "positions": 1}]})",
         {"control \"l\": names no param", "control \"l\": a lever or selector needs two or more positions"},
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case gets the same known names and a fresh bindings map.
        const auto layout = FaceLayout::parse (c.text, knownParams, testBindings());
        // SCOPED_TRACE makes a failure inside the check name its case.
        if (c.check)
            c.check (layout);
        if (c.exactErrors)
        {
            // Joined strings let one failure show the whole expected and actual lists.
            EXPECT_EQ (layout.errors.joinIntoString ("\n"), c.errors.joinIntoString ("\n"));
        }
    }
}

TEST (FaceLayout, ShippedLayoutParsesCleanWithTheUnitsBindings)
{
    // The shipped layout must parse with no errors under the unit's own bindings; the counts pin
    // how many controls, zones and badges it holds.
    const auto layout = FaceLayout::forUnit (dided::makeUnit());
    EXPECT_EQ (layout.errors.joinIntoString ("\n"), "");
    EXPECT_EQ (layout.controls.size(), 10u);
    EXPECT_EQ (layout.zones.size(), 4u);
    EXPECT_EQ (layout.badges.size(), 4u);
    EXPECT_EQ (layout.art, "art_bg.png");
    EXPECT_EQ (layout.panelMm, juce::Point<float> (222.2f, 88.6f));

    const auto ratio = layout.find ("ratio");
    ASSERT_TRUE (ratio.has_value());
    EXPECT_EQ (ratio->param, "compression");
    // back() is the highest-value entry, since the scale is sorted by value.
    EXPECT_EQ (ratio->scale.back(), std::make_pair (100.0f, 148.6f));
    EXPECT_NEAR (ratio->artExtent().getX(), 885.0f, 0.05f);
    EXPECT_NEAR (ratio->artExtent().getY(), 378.0f, 0.05f);

    const auto power = layout.find ("key_power");
    // The power key is expected to drive bypass inverted, starting at index 1.
    EXPECT_TRUE (power->invert);
    EXPECT_EQ (power->param, "bypass");
    EXPECT_EQ (power->defaultIndex, 1);

    const auto vu = layout.find ("vu");
    EXPECT_EQ (vu->source, "view:meter");
    EXPECT_EQ (vu->marks.size(), 7u);
    EXPECT_EQ (layout.find ("led_above")->source, "above");
}
