#pragma once

#include "client/hw/processor/HwUnitSpec.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>
#include <vector>

namespace orvane::hw
{

/** One control of the face: where it sits on the panel art, how it moves and what it shows. */
struct ControlSpec
{
    enum class Kind : int
    {
        knob = 0,
        selector = 1,
        lever = 2,
        toggle = 3,
        vu = 4,
        lamp = 5,
        display = 6
    };

    /** Equal frames stacked in one image (vertically unless horizontal). */
    struct Strip
    {
        juce::String image;
        int count = 0;
        juce::Point<float> frameSize;
        juce::Point<float> drawSize;
        juce::Point<float> position;
        juce::Point<float> centreInFrame;
        float angleFirst = 0.0f;
        float angleLast = 0.0f;
        bool horizontal = false;

        bool isValid() const noexcept
        {
            return image.isNotEmpty() && count >= 1 && frameSize.x > 0.0f && frameSize.y > 0.0f;
        }
    };

    juce::String id;
    juce::String param;
    juce::String label;
    Kind kind = Kind::knob;
    juce::Point<float> centre;
    float radius = 0.0f;
    juce::Rectangle<float> rect;
    float angleMin = -135.0f;
    float angleMax = 135.0f;
    std::vector<std::pair<float, float>> scale;
    juce::String filmstrip;
    juce::String cap;
    int frames = 0;
    int positions = 2;
    juce::Array<float> angles;
    juce::StringArray labels;
    bool invert = false;
    int defaultIndex = 0;
    float selectValue = -1.0f;
    juce::String companion;
    int bitMask = 0;
    juce::Point<float> pivot;
    float needle = 0.0f;
    juce::String source;
    juce::StringArray modes;
    float refDbfs = -18.0f;
    juce::Colour colour;
    Strip strip;
    std::vector<std::pair<float, float>> marks;
    bool hasAngleDefault = false;
    float angleDefault = 0.0f;
    juce::Rectangle<float> bounds;
    bool unbound = false;

    /** The rectangle the control occupies on the art, in art pixels. Placement, hit tests and validation share it. */
    juce::Rectangle<float> artExtent() const;
};

/** The parsed face layout file. Problems never stop parsing: they are collected in errors. */
struct FaceLayout
{
    struct Zone
    {
        juce::String id;
        juce::String was;
        juce::Rectangle<float> rect;
    };

    struct Badge
    {
        juce::String id;
        juce::String kind;
        juce::String align{"left"};
        juce::String valign;
        juce::String text;
        juce::String taglineText;
        juce::String tagline{"false"};
        juce::String font;
        juce::String direction;
        juce::String textValue;
        bool inkAuto = false;
        float wordmarkFrac = -1.0f;
        float nameFrac = -1.0f;
        float textFrac = -1.0f;
        float descFrac = -1.0f;
        float spacing = -1.0f;
        float opacity = -1.0f;
        juce::Colour ink;
        juce::Rectangle<float> rect;
    };

    int version = 0;
    juce::String format;
    std::vector<Zone> zones;
    std::vector<Badge> badges;
    juce::Point<float> panelMm;
    juce::String art{"art.png"};
    float width = 0.0f;
    float height = 0.0f;
    float scale = 2.0f;
    std::vector<ControlSpec> controls;
    juce::StringArray errors;

    static constexpr const char* artPassFormat = "zq.hw.controls/1";

    static FaceLayout parse (const juce::String& text, const juce::StringArray& knownParams,
                             const std::map<juce::String, Binding>& bindings);

    /** A unit's own layout: its controls text, its parameter ids and the bypass id, and its bindings. */
    static FaceLayout forUnit (const UnitSpec& unit);

    /** The parameter ids a unit's layout may name: its parameters' and the bypass id. */
    static juce::StringArray paramIdsOf (const UnitSpec& unit);

    /** The first control with this id, if any. */
    std::optional<ControlSpec> find (const juce::String& controlId) const;

    void validate (const juce::StringArray& knownParams);

private:
    void readArtPass (const juce::var& top, const std::map<juce::String, Binding>& bindings);
    void readVersion1 (const juce::var& top);
};

/** Readers over a parsed JSON object, shared by the layout dialects. */
namespace layoutjson
{
/** True for JSON numbers only (not texts, not booleans). */
bool isNumber (const juce::var& value);
float num (const juce::var& object, const juce::Identifier& key, float fallback);
juce::Point<float> pointOf (const juce::var& object, const juce::Identifier& key);
juce::Rectangle<float> rectOf (const juce::var& object, const juce::Identifier& key);
ControlSpec::Strip stripOf (const juce::var& object);
/** "#RRGGBB" as an opaque colour; non-hex characters are ignored. */
juce::Colour colourOf (const juce::String& text);
} // namespace layoutjson

} // namespace orvane::hw
