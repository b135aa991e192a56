#include "support/FaceRig.h"

#include <gtest/gtest.h>

using orvane::hw::ControlSpec;
using orvane::hw::FaceLayout;
using orvane::hw::Faceplate;
using zqtest::FaceRig;

namespace
{
juce::Image greyImage (int w, int h, juce::uint8 level)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), juce::Colour::greyLevel ((float) level / 255.0f));
    return image;
}

juce::Image snapshot (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// The part of two pictures that differs, as the smallest rectangle around the differing pixels.
juce::Rectangle<int> difference (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({x, y, 1, 1});
    return area;
}

/** A faceplate over a made-up photograph and layout, on the real processor. */
struct PlateRig : FaceRig
{
    std::unique_ptr<Faceplate> plate (const FaceLayout& l, const juce::Image& photo, int width)
    {
        orvane::hw::FaceSpec spec;
        if (photo.isValid())
            spec.image = [photo] (const juce::String& name) { return name == "photo.png" ? photo : juce::Image(); };
        auto face = std::make_unique<Faceplate> (*processor, host, lookAndFeel, spec, l);
        face->setSize (width, juce::roundToInt ((float) width * (l.width > 0.0f ? l.height / l.width : 0.5f)));
        return face;
    }

    static FaceLayout bareLayout (float w, float h)
    {
        FaceLayout l;
        l.art = "photo.png";
        l.width = w;
        l.height = h;
        return l;
    }
};
} // namespace

TEST (Faceplate, ShippedLayoutGetsOneBoundControlPerEntryPlacedByItsArtExtent)
{
    FaceRig rig;
    auto face = rig.faceplate (1200);
    ASSERT_TRUE (face->getBackground().isValid());
    EXPECT_TRUE (rig.layout.errors.isEmpty()) << rig.layout.errors.joinIntoString ("; ");

    ASSERT_EQ (face->getControls().size(), rig.layout.controls.size());
    const auto k = 1200.0f / rig.layout.width;
    EXPECT_FLOAT_EQ (face->factor(), k);
    for (size_t i = 0; i < rig.layout.controls.size(); ++i)
    {
        const auto& spec = rig.layout.controls[i];
        const auto& c = *face->getControls()[i];
        EXPECT_EQ (c.spec.id, spec.id);
        EXPECT_TRUE (c.hasArt);
        EXPECT_FLOAT_EQ (c.scale, k);
        EXPECT_EQ (c.getBounds(), (spec.artExtent() * k).getSmallestIntegerContainer()) << spec.id;
        EXPECT_EQ (face->control (spec.id), &c);
    }

    struct Binding
    {
        const char* id;
        const char* parameter; // empty: no host parameter
        const char* param;     // the control's param after binding
        const char* source;
        bool interactive;
    };
    const std::vector<Binding> expected{
        {"threshold", "threshold", "threshold", "", true},
        {"ratio", "compression", "compression", "", true},
        {"output_gain", "outputGain", "outputGain", "", true},
        {"key_power", "bypass", "bypass", "", true},
        {"key_input", "", "view:meter", "", true},
        {"key_output", "", "view:meter", "", true},
        {"key_gain_change", "", "view:meter", "", true},
        {"led_below", "", "", "below", false},
        {"led_above", "", "", "above", false},
        {"vu", "", "", "view:meter", false},
    };
    ASSERT_EQ (expected.size(), face->getControls().size());
    for (const auto& b : expected)
    {
        auto* c = face->control (b.id);
        ASSERT_NE (c, nullptr) << b.id;
        EXPECT_EQ (c->spec.param, b.param) << b.id;
        EXPECT_EQ (c->spec.source, b.source) << b.id;
        EXPECT_EQ (c->isInteractive(), b.interactive) << b.id;
        if (juce::String (b.parameter).isEmpty())
            EXPECT_EQ (c->getParameter(), nullptr) << b.id;
        else
            EXPECT_EQ (c->getParameter(), rig.processor->parameter (b.parameter)) << b.id;
    }
    EXPECT_TRUE (face->control ("key_power")->spec.invert);
    EXPECT_FLOAT_EQ (face->control ("key_output")->spec.selectValue, 1.0f);

    // The meter carries the maker's name on its face; the meter_face badge itself is not painted by the plate.
    auto* vu = face->control ("vu");
    EXPECT_TRUE (vu->meterFaceLogo.isValid());
    EXPECT_EQ (vu->meterFaceZone, (juce::Rectangle<float>{2400.7f, 541.5f, 175.7f, 109.5f}));

    auto noBadge = rig.layout;
    noBadge.badges.erase (std::remove_if (noBadge.badges.begin(), noBadge.badges.end(),
                                          [] (const auto& b) { return b.id == "meter_face"; }),
                          noBadge.badges.end());
    Faceplate withoutBadge (*rig.processor, rig.host, rig.lookAndFeel, rig.processor->getSpec().face, noBadge);
    EXPECT_FALSE (withoutBadge.control ("vu")->meterFaceLogo.isValid());

    // Feeding the plate reaches the meter.
    rig.processor->setViewProperty ("meter", 1);
    orvane::hw::MeterFrame loud;
    loud.outMeanSquare = 0.1f;
    loud.samples = 512;
    orvane::hw::UiFeed feed;
    feed.frames = &loud;
    feed.frameCount = 1;
    const auto before = vu->getNeedlePosition();
    face->feed (feed);
    EXPECT_GT (vu->getNeedlePosition(), before);
}

TEST (Faceplate, WithoutAPhotographItDrawsThePlaceholderPanel)
{
    FaceRig rig;
    auto layout = rig.layout;
    for (auto& b : layout.badges)
        b.inkAuto = true;
    auto spec = rig.processor->getSpec().face;
    spec.image = nullptr;

    Faceplate face (*rig.processor, rig.host, rig.lookAndFeel, spec, layout);
    face.setSize (800, 319);
    EXPECT_FALSE (face.getBackground().isValid());
    EXPECT_EQ (face.finish(), rig.theme.panel);
    EXPECT_EQ (face.inkFor ({0.0f, 0.0f, 100.0f, 100.0f}), rig.theme.panelInk);
    for (const auto& b : face.getLayout().badges)
        EXPECT_EQ (b.ink, juce::Colour (0xFF1E1E20)) << b.id;
    for (const auto& c : face.getControls())
        EXPECT_FALSE (c->hasArt) << c->spec.id;

    // The plate: the panel colour with a fixed grain, identical on every paint.
    const auto first = snapshot (face);
    const auto second = snapshot (face);
    EXPECT_TRUE (difference (first, second).isEmpty());
    const auto plate = first.getPixelAt (400, 5);
    EXPECT_NEAR (plate.getPerceivedBrightness(), rig.theme.panel.brighter (0.12f).getPerceivedBrightness(), 0.05f);

    // An empty art name also gives the placeholder; a layout without a width places at one pixel per art pixel.
    auto unnamed = layout;
    unnamed.art = {};
    unnamed.width = 0.0f;
    Faceplate bare (*rig.processor, rig.host, rig.lookAndFeel, rig.processor->getSpec().face, unnamed);
    bare.setSize (300, 100);
    EXPECT_FALSE (bare.getBackground().isValid());
    EXPECT_FLOAT_EQ (bare.factor(), 1.0f);
}

TEST (Faceplate, AutoInkTurnsAroundMidBrightnessOfTheBadgeSurround)
{
    const juce::Rectangle<float> badge{20.0f, 20.0f, 50.0f, 30.0f};
    struct Case
    {
        juce::uint8 level;
        juce::uint32 ink;
    };
    // Luma of a grey is its level: 153 is 0.6, 128 just above 0.5, 127 just below it, 77 about 0.3.
    for (const auto& c : std::vector<Case>{{153, 0xFF1E1E20}, {128, 0xFF1E1E20}, {127, 0xFFEDEDEA}, {77, 0xFFEDEDEA}})
        EXPECT_EQ (Faceplate::autoInk (greyImage (100, 80, c.level), badge), juce::Colour (c.ink)) << (int) c.level;

    // Only the ring around the middle of the badge counts, not the middle itself.
    auto ring = greyImage (100, 80, 20);
    ring.clear ({35, 29, 20, 12}, juce::Colours::white);
    EXPECT_EQ (Faceplate::autoInk (ring, badge), juce::Colour (0xFFEDEDEA));

    EXPECT_EQ (Faceplate::autoInk ({}, badge), juce::Colour (0xFF1E1E20));
    EXPECT_EQ (Faceplate::autoInk (greyImage (100, 80, 10), {500.0f, 500.0f, 10.0f, 10.0f}), juce::Colour (0xFF1E1E20));
}

TEST (Faceplate, InkForAreasAndTheFinishOfThePanel)
{
    PlateRig rig;
    auto photo = greyImage (200, 100, 230);
    photo.clear ({100, 0, 100, 100}, juce::Colour::greyLevel (0.3f));
    auto face = rig.plate (PlateRig::bareLayout (200.0f, 100.0f), photo, 400);

    EXPECT_EQ (face->inkFor ({10.0f, 10.0f, 50.0f, 50.0f}), juce::Colour (0xFF222326)); // light surface: dark ink
    EXPECT_EQ (face->inkFor ({120.0f, 10.0f, 50.0f, 50.0f}), juce::Colour (0xFFE6E7E8));
    EXPECT_EQ (face->inkFor ({-80.0f, 150.0f, 50.0f, 50.0f}), juce::Colour (0xFF222326));  // wholly outside
    EXPECT_EQ (face->inkFor ({150.0f, 50.0f, 200.0f, 200.0f}), juce::Colour (0xFFE6E7E8)); // clipped to the photo

    // The finish is the median of the top band: three quarters of it bright here.
    auto banded = greyImage (200, 100, 200);
    banded.clear ({150, 0, 50, 100}, juce::Colours::black);
    EXPECT_EQ (rig.plate (PlateRig::bareLayout (200.0f, 100.0f), banded, 400)->finish(),
               juce::Colour::greyLevel (200.0f / 255.0f));

    // Pixels that are mostly transparent do not count.
    juce::Image clear (juce::Image::ARGB, 200, 100, true);
    clear.clear (clear.getBounds(), juce::Colours::white.withAlpha ((juce::uint8) 200));
    EXPECT_EQ (rig.plate (PlateRig::bareLayout (200.0f, 100.0f), clear, 400)->finish(), rig.theme.panel);
}

TEST (Faceplate, BadgeStacksTaglinesAndSizeCaps)
{
    FaceRig rig;
    const auto& theme = rig.theme;
    auto badge = [] (const char* kind, std::function<void (FaceLayout::Badge&)> tweak = {})
    {
        FaceLayout::Badge b;
        b.kind = kind;
        b.ink = juce::Colour (0xFFE6E7E8);
        if (tweak)
            tweak (b);
        return b;
    };
    const juce::Rectangle<float> huge{0.0f, 0.0f, 4000.0f, 1000.0f};

    // Whatever the rectangle: name, text and inline sizes at most 26 (font 1.3 times that), desc 9, wordmark 13.
    struct Cap
    {
        const char* kind;
        float fontHeight;
    };
    for (const auto& c : std::vector<Cap>{{"name", 1.3f * 26.0f},
                                          {"text", 1.3f * 26.0f},
                                          {"inline", 1.3f * 26.0f},
                                          {"desc", 1.3f * 9.0f},
                                          {"wordmark", 13.0f}})
    {
        const auto placed = orvane::hw::placeBadge (badge (c.kind), huge, theme, "ZQ-T42", "VCA Compressor");
        ASSERT_EQ (placed.size(), 1u) << c.kind;
        EXPECT_NEAR (placed[0].fontHeight, c.fontHeight, 1.0e-3f) << c.kind;
    }

    // An automatic tagline shows from 28 pixels of height.
    const auto autoTagline = badge ("name", [] (auto& b) { b.tagline = "auto"; });
    EXPECT_EQ (orvane::hw::placeBadge (autoTagline, {0.0f, 0.0f, 200.0f, 28.0f}, theme, "N", "D").size(), 2u);
    EXPECT_EQ (orvane::hw::placeBadge (autoTagline, {0.0f, 0.0f, 200.0f, 27.9f}, theme, "N", "D").size(), 1u);

    // A nameplate stacks the wordmark, the name 0.11 r.h below it and the tagline.
    const juce::Rectangle<float> r{10.0f, 100.0f, 300.0f, 60.0f};
    const auto plate = orvane::hw::placeBadge (badge ("nameplate",
                                                      [] (auto& b)
                                                      {
                                                          b.tagline = "true";
                                                          b.valign = "top";
                                                      }),
                                               r, theme, "N", "D");
    ASSERT_EQ (plate.size(), 3u);
    EXPECT_FLOAT_EQ (plate[0].area.getY(), r.getY());
    EXPECT_FLOAT_EQ (plate[0].area.getHeight(), 0.16f * 60.0f);
    EXPECT_FLOAT_EQ (plate[1].area.getY(), plate[0].area.getBottom() + 0.11f * 60.0f);
    EXPECT_FLOAT_EQ (plate[1].area.getHeight(), 0.3f * 60.0f);
    const auto t = std::max (0.36f * 0.3f * 60.0f, 5.6f);
    EXPECT_FLOAT_EQ (plate[2].area.getY(), plate[1].area.getBottom() + 0.7f * t);

    // Bottom leaves two pixels under the stack; anything else centres it.
    const auto bottom =
        orvane::hw::placeBadge (badge ("text", [] (auto& b) { b.valign = "bottom"; }), r, theme, "", "");
    EXPECT_FLOAT_EQ (bottom[0].area.getBottom(), r.getBottom() - 2.0f);
    const auto centred =
        orvane::hw::placeBadge (badge ("text", [] (auto& b) { b.valign = "middle"; }), r, theme, "", "");
    EXPECT_FLOAT_EQ (centred[0].area.getCentreY(), r.getCentreY());

    // Kinds painted in one piece or not known have no stack.
    for (const auto* kind : {"vtext", "emblem", "sticker"})
        EXPECT_TRUE (orvane::hw::placeBadge (badge (kind), r, theme, "N", "D").empty()) << kind;
}

TEST (Faceplate, BadgesReplaceZonesAndAWordmarkZoneHidesTheModelZone)
{
    PlateRig rig;
    auto layout = PlateRig::bareLayout (400.0f, 200.0f);
    const juce::Rectangle<float> wordmarkZone{20.0f, 20.0f, 160.0f, 80.0f}, modelZone{220.0f, 20.0f, 160.0f, 80.0f};
    layout.zones = {{"wordmark", "", wordmarkZone}, {"model", "model number", modelZone}};
    const auto photo = greyImage (400, 200, 60);

    const auto blank = snapshot (*rig.plate (PlateRig::bareLayout (400.0f, 200.0f), photo, 400));
    const auto zoned = snapshot (*rig.plate (layout, photo, 400));
    const auto changed = difference (blank, zoned);
    EXPECT_FALSE (changed.isEmpty());
    EXPECT_TRUE (wordmarkZone.toNearestInt().expanded (3).contains (changed)) << changed.toString();

    // With a badge the zones are left alone and only the badge prints.
    auto badged = layout;
    FaceLayout::Badge b;
    b.id = "model";
    b.kind = "text";
    b.text = "ZQ";
    b.ink = juce::Colours::white;
    b.rect = modelZone;
    badged.badges.push_back (b);
    const auto withBadge = difference (blank, snapshot (*rig.plate (badged, photo, 400)));
    EXPECT_FALSE (withBadge.isEmpty());
    EXPECT_TRUE (modelZone.toNearestInt().expanded (3).contains (withBadge)) << withBadge.toString();
}

TEST (Faceplate, LearnMarksRingParameterControlsOnly)
{
    FaceRig rig;
    auto face = rig.faceplate (800);
    const auto plain = snapshot (*face);

    // The armed parameter gets a ring just outside its control.
    rig.host.armed = "threshold";
    const auto armed = difference (plain, snapshot (*face));
    EXPECT_FALSE (armed.isEmpty());
    EXPECT_TRUE (face->control ("threshold")->getBounds().expanded (10).contains (armed)) << armed.toString();

    // Centred on the knob itself (its film-strip frame also holds its shadow, down and right), its radius from the
    // art: the knob's radius, a 3-pixel gap, then the glow's half width.
    const auto k = (float) face->getWidth() / rig.layout.width;
    const auto& knob = face->control ("threshold")->spec;
    EXPECT_NEAR (armed.toFloat().getCentreX(), knob.centre.x * k, 1.5f) << armed.toString();
    EXPECT_NEAR (armed.toFloat().getCentreY(), knob.centre.y * k, 1.5f) << armed.toString();
    EXPECT_NEAR (0.5f * (float) armed.getWidth(), knob.radius * k + 3.0f + 2.5f, 1.5f) << armed.toString();
    EXPECT_NEAR (armed.getWidth(), armed.getHeight(), 1) << "a circle, not an oval";

    // A key is framed, not ringed: its frame covers the key's corners.
    const auto key = face->control ("key_power")->getBounds().toFloat();
    const auto frame = orvane::hw::learnMarkOutline (*face->control ("key_power"));
    for (const auto corner : {key.getTopLeft(), key.getTopRight(), key.getBottomLeft(), key.getBottomRight()})
        EXPECT_TRUE (frame.contains (corner)) << corner.toString();
    EXPECT_TRUE (frame.getBounds().contains (key));

    // In learn mode every control on a host parameter is marked; the meter keys on a view property are not.
    rig.host.armed = {};
    rig.host.learnMode = true;
    const auto learn = snapshot (*face);
    const auto changedAround = [&] (const char* id)
    {
        const auto area = face->control (id)->getBounds().expanded (7).getIntersection (face->getLocalBounds());
        return !difference (plain.getClippedImage (area).createCopy(), learn.getClippedImage (area).createCopy())
                    .isEmpty();
    };
    for (const auto* id : {"threshold", "ratio", "output_gain", "key_power"})
        EXPECT_TRUE (changedAround (id)) << id;
    const auto meterKeys =
        face->control ("key_input")->getBounds().getUnion (face->control ("key_gain_change")->getBounds());
    const auto strip = meterKeys.withTrimmedLeft (face->control ("key_input")->getWidth() / 2);
    EXPECT_TRUE (
        difference (plain.getClippedImage (strip).createCopy(), learn.getClippedImage (strip).createCopy()).isEmpty());
}
