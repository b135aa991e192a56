/*
 * Reads a unit's controls.json into a FaceLayout and checks it against the unit's parameters.
 * `parse` accepts two shapes: when `format` equals artPassFormat, `readArtPass` reads it, and the
 * unit's binding table can override what the file says of each control. Otherwise `readVersion1`
 * reads the older flat shape. Every number in the file goes through the layoutjson helpers, which
 * take only real JSON numbers and bound them before they become floats or ints. Problems never
 * throw. They are added to `errors` as text, and `validate` adds more once the controls are read.
 */
#include "client/hw/face/HwFace.h"

#include "client/hw/processor/HwOutsideText.h"

#include <algorithm>
#include <set>

namespace orvane::hw
{

namespace layoutjson
{
// Only JSON numbers count: a number written as text, or a boolean, takes the default.
bool isNumber (const juce::var& value)
{
    // A numeric string such as "12" is neither of these, so it gets the caller's fallback.
    return value.isInt() || value.isInt64() || value.isDouble();
}

// Every number of the layout is bounded before it becomes a float: art pixels, angles and dB all lie far
// inside this, and a value like 1e300 would not even fit a float.
constexpr float largestNumber = 1.0e6f;

// Looks up `key`. A missing or non-numeric value gives `fallback`; a number is bounded to
// ±largestNumber by OutsideText::boundedFloat.
float num (const juce::var& object, const juce::Identifier& key, float fallback)
{
    const auto& value = object[key];
    return isNumber (value) ? OutsideText::boundedFloat (value, -largestNumber, largestNumber, fallback) : fallback;
}

// Counts and indices are bounded again before they become ints.
constexpr int largestCount = 65536;

// Same as `num`, but each caller gives its own bounds, e.g. counts use 0..largestCount and
// defaults allow negatives.
static int intNum (const juce::var& object, const juce::Identifier& key, int lo, int hi, int fallback)
{
    const auto& value = object[key];
    return isNumber (value) ? OutsideText::boundedInt (value, lo, hi, fallback) : fallback;
}

// An element that is missing or not a number reads as 0.
static float numberAt (const juce::var& array, int index)
{
    const auto& value = array[index];
    return isNumber (value) ? OutsideText::boundedFloat (value, -largestNumber, largestNumber, 0.0f) : 0.0f;
}

// Needs an array of at least two entries, otherwise it returns (0, 0); entries past the second are
// ignored, and [3, "x"] gives (3, 0).
juce::Point<float> pointOf (const juce::var& object, const juce::Identifier& key)
{
    const auto& value = object[key];
    if (!value.isArray() || value.size() < 2)
        return {};
    return {numberAt (value, 0), numberAt (value, 1)};
}

// The array is read as [x, y, width, height]; fewer than four entries give an empty rectangle.
juce::Rectangle<float> rectOf (const juce::var& object, const juce::Identifier& key)
{
    const auto& value = object[key];
    if (!value.isArray() || value.size() < 4)
        return {};
    return {numberAt (value, 0), numberAt (value, 1), numberAt (value, 2), numberAt (value, 3)};
}

// A missing or non-object entry gives a default Strip, which the callers then test with isValid.
ControlSpec::Strip stripOf (const juce::var& object)
{
    ControlSpec::Strip strip;
    if (!object.isObject())
        return strip;

    strip.image = object["image"].toString();
    strip.count = intNum (object, "count", 0, largestCount, 0);
    strip.frameSize = pointOf (object, "frame_size");
    const auto rect = rectOf (object, "rect");
    // When "position" is present it wins even if it is malformed, which yields (0, 0); only when
    // it is absent does the strip start at the rect's top-left.
    strip.position = object.hasProperty ("position") ? pointOf (object, "position") : rect.getPosition();
    strip.centreInFrame = pointOf (object, "centre_in_frame");
    strip.angleFirst = num (object, "angle_first", 0.0f);
    strip.angleLast = num (object, "angle_last", 0.0f);
    const auto layout = object.hasProperty ("layout") ? object["layout"].toString() : juce::String ("vertical");
    // Only the exact text "vertical" is vertical, so any other layout text, "Vertical" included,
    // makes the strip horizontal.
    strip.horizontal = layout != "vertical";
    // Each axis falls back to the frame size on its own: rect [0, 0, 64, 0] with frame_size [48,
    // 48] draws at 64 × 48.
    strip.drawSize = {rect.getWidth() > 0.0f ? rect.getWidth() : strip.frameSize.x,
                      rect.getHeight() > 0.0f ? rect.getHeight() : strip.frameSize.y};
    return strip;
}

// Strips every leading '#' and puts an opaque alpha byte in front, so "#1A2B3C" becomes
// 0xff1a2b3c.
juce::Colour colourOf (const juce::String& text)
{
    auto digits = text;
    while (digits.startsWithChar ('#'))
        digits = digits.substring (1);
    return juce::Colour (static_cast<juce::uint32> (("ff" + digits).getHexValue32()));
}
} // namespace layoutjson

using namespace layoutjson;

//==============================================================================
juce::Rectangle<float> ControlSpec::artExtent() const
{
    // The area of the art a control covers is chosen in this order: a valid strip, then positive
    // `bounds`, then `rect` for meters and displays, and last a square around the centre.
    if (strip.isValid())
    {
        if (kind == Kind::knob)
        {
            // The frame is scaled by k so that its `centreInFrame` lands on the control's centre.
            // For example, with frame 100 wide, draw size 50, centreInFrame (50, 50) and centre
            // (200, 300), k = 0.5 and the extent is (175, 275, 50, 50).
            const auto k = strip.drawSize.x / strip.frameSize.x;
            return {centre.x - k * strip.centreInFrame.x, centre.y - k * strip.centreInFrame.y, strip.drawSize.x,
                    strip.drawSize.y};
        }
        return {strip.position.x, strip.position.y, strip.drawSize.x, strip.drawSize.y};
    }

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        return bounds;

    if (kind == Kind::vu || kind == Kind::display)
        return rect;

    // With centre (40, 40) and radius 10, the square is (30, 30, 20, 20).
    return {centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius};
}

//==============================================================================
namespace
{
// Every per-control error message starts with this prefix, so a message names the control it is
// about.
juce::String prefixFor (const juce::String& controlId)
{
    return "control " + controlId.quoted();
}

bool hasPositiveSize (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

juce::StringArray textsOf (const juce::var& array)
{
    juce::StringArray texts;
    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            texts.add (item.toString());
    return texts;
}

juce::Array<float> numbersOf (const juce::var& array)
{
    juce::Array<float> numbers;
    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            if (layoutjson::isNumber (item))
                numbers.add (
                    OutsideText::boundedFloat (item, -layoutjson::largestNumber, layoutjson::largestNumber, 0.0f));
    return numbers;
}

void readAngleDefault (const juce::var& object, ControlSpec& control)
{
    control.hasAngleDefault = object.hasProperty ("angle_default");
    control.angleDefault = num (object, "angle_default", 0.0f);
}

// One leading '+' is dropped after trimming, so "+3" is read as "3"; the number at the start is
// then bounded like any other layout number.
float markValue (juce::String label)
{
    label = label.trim();
    if (label.startsWithChar ('+'))
        label = label.substring (1);
    return OutsideText::boundedFloat (OutsideText::leadingNumber (label), -layoutjson::largestNumber,
                                      layoutjson::largestNumber, 0.0f);
}
} // namespace

// The bypass id is added to the unit's own parameters, so a control may be bound to bypass without
// validate flagging it.
juce::StringArray FaceLayout::paramIdsOf (const UnitSpec& unit)
{
    juce::StringArray ids;
    for (const auto& param : unit.params)
        ids.add (param.id);
    ids.add (bypassId);
    return ids;
}

FaceLayout FaceLayout::forUnit (const UnitSpec& unit)
{
    return parse (unit.face.controlsJson, paramIdsOf (unit), unit.face.bindings);
}

// Always returns a layout; the caller finds out about failure from `errors`, not from an
// exception.
FaceLayout FaceLayout::parse (const juce::String& text, const juce::StringArray& knownParams,
                              const std::map<juce::String, Binding>& bindings)
{
    FaceLayout layout;

    juce::var top;
    const auto result = OutsideText::parseJson (text, top);
    // Valid JSON that is not an object, such as an array, also stops here, but then the message
    // carries no parser text after the colon.
    if (result.failed() || top.getDynamicObject() == nullptr)
    {
        layout.errors.add ("controls.json is not a JSON object: " +
                           (result.failed() ? result.getErrorMessage() : juce::String()));
        return layout;
    }

    layout.format = top["format"].toString();
    // A format that is given but different stops reading entirely, and no validation runs.
    if (layout.format.isNotEmpty() && layout.format != artPassFormat)
    {
        layout.errors.add ("format is " + layout.format + "; this layer reads " + artPassFormat);
        return layout;
    }

    // The art-pass shape always validates, even when its controls array was missing.
    if (layout.format == artPassFormat)
    {
        layout.version = 1;
        layout.readArtPass (top, bindings);
        layout.validate (knownParams);
        return layout;
    }

    // A missing `format` falls to the older shape. Validation is skipped when there is no controls
    // array, because readVersion1 has already reported that.
    layout.readVersion1 (top);
    if (top["controls"].isArray())
        layout.validate (knownParams);
    return layout;
}

namespace
{
// Absent `align` keeps the Badge default. Absent `direction` becomes "down" and absent `ink`
// becomes a fixed light colour. The size fractions, spacing and opacity read -1 when missing or
// not numeric.
FaceLayout::Badge readBadge (const juce::var& item)
{
    FaceLayout::Badge badge;
    badge.id = item["id"].toString();
    badge.kind = item["kind"].toString();
    if (item.hasProperty ("align"))
        badge.align = item["align"].toString();
    badge.valign = item["valign"].toString();
    badge.text = item["text"].toString();
    badge.font = item["font"].toString();
    badge.taglineText = item["tagline_text"].toString();
    badge.direction = item.hasProperty ("direction") ? item["direction"].toString() : juce::String ("down");
    badge.textValue = item["text_value"].toString();
    const auto inkText = item.hasProperty ("ink") ? item["ink"].toString() : juce::String ("#E6E7E8");
    badge.inkAuto = inkText == "auto";
    badge.ink = colourOf (inkText);
    const auto& tagline = item["tagline"];
    // A string tagline is kept as it is; any other value is turned into the text "true" or "false"
    // by its truth.
    badge.tagline =
        tagline.isString() ? tagline.toString() : juce::String (static_cast<bool> (tagline) ? "true" : "false");
    badge.wordmarkFrac = num (item, "wordmark_frac", -1.0f);
    badge.nameFrac = num (item, "name_frac", -1.0f);
    badge.textFrac = num (item, "text_frac", -1.0f);
    badge.descFrac = num (item, "desc_frac", -1.0f);
    badge.spacing = num (item, "spacing", -1.0f);
    badge.opacity = num (item, "opacity", -1.0f);
    badge.rect = rectOf (item, "rect");
    return badge;
}

/** What the unit's binding table says of a control, over what the layout file says. */
struct BindingFacts
{
    // True only when the binding table had an entry for the control.
    bool bound = false;
    int defaultState = 0;
    bool lampKeepsParam = false;
    // The binding's `value`, left at -1 when there is no binding; readSwitch uses its sign to pick
    // where the default comes from.
    float select = -1.0f;
};

// Looks the control up by its id first, then by the param the file names. Without an entry, the
// file's param is kept as it stands. With one, the table's param replaces it even if the table's
// param is empty, together with invert, modes, select value, companion and bit mask.
BindingFacts applyBinding (ControlSpec& control, const juce::String& jsonParam,
                           const std::map<juce::String, Binding>& bindings)
{
    auto binding = bindings.find (control.id);
    if (binding == bindings.end())
        binding = bindings.find (jsonParam);
    if (binding == bindings.end())
    {
        control.param = jsonParam;
        return {};
    }

    const auto& b = binding->second;
    control.param = b.param;
    control.invert = b.invert;
    control.modes = b.modes;
    control.selectValue = b.value;
    control.companion = b.litAlso;
    control.bitMask = b.bitmask;
    return {true, b.defaultState, b.lampKeepsParam, b.value};
}

// Angles default to -135..135. `strip_kind` wins over `strip`, and the name picks an entry of the
// top-level `strips` object.
void readKnob (const juce::var& item, const juce::var& strips, ControlSpec& control)
{
    control.kind = ControlSpec::Kind::knob;
    control.angleMin = num (item, "angle_min", -135.0f);
    control.angleMax = num (item, "angle_max", 135.0f);
    readAngleDefault (item, control);
    const auto stripName = item.hasProperty ("strip_kind") ? item["strip_kind"].toString() : item["strip"].toString();
    if (stripName.isNotEmpty())
        control.strip = stripOf (strips[juce::Identifier (stripName)]);

    const auto& legend = item["scale"];
    // The first and last scale entries give the two end labels. Only entries with both a value and
    // an angle go into `scale`, which is sorted by value and dropped when fewer than two pairs
    // remain.
    if (legend.isArray() && legend.size() >= 2)
    {
        control.labels.add (legend[0]["label"].toString());
        control.labels.add (legend[legend.size() - 1]["label"].toString());
        for (const auto& entry : *legend.getArray())
            if (entry.hasProperty ("value") && entry.hasProperty ("angle"))
                control.scale.emplace_back (num (entry, "value", 0.0f), num (entry, "angle", 0.0f));
        std::sort (control.scale.begin(), control.scale.end());
        if (control.scale.size() < 2)
            control.scale.clear();
    }
    // Bounds are cleared so that artExtent uses the strip or the centre and radius. Radius was
    // already derived from these bounds before they were cleared.
    control.bounds = {};
}

// `mech` "rotate" makes a selector and anything else makes a lever. Fewer than three state names
// still give two positions, so ["off"] gives 2 and four names give 4.
void readSwitch (const juce::var& item, const BindingFacts& binding, ControlSpec& control)
{
    const auto mech = item.hasProperty ("mech") ? item["mech"].toString() : juce::String ("lever");
    control.kind = mech == "rotate" ? ControlSpec::Kind::selector : ControlSpec::Kind::lever;
    control.labels = textsOf (item["states"]);
    control.positions = control.labels.size() < 3 ? 2 : control.labels.size();
    // For a bound control with a select value of 0 or more, the table's default state overrides
    // the file's "default"; otherwise the file decides and the table is only the fallback.
    control.defaultIndex = (binding.bound && binding.select >= 0.0f)
                               ? binding.defaultState
                               : intNum (item, "default", -largestCount, largestCount, binding.defaultState);
    control.angles = numbersOf (item["angles"]);
    // A two-position lever with no angles swings between 0 and 180 degrees.
    if (control.kind == ControlSpec::Kind::lever && control.positions == 2 && control.angles.isEmpty())
        control.angles = {0.0f, 180.0f};
    control.strip = stripOf (item["frames"]);
}

// The lamp lights from "power" when it is bound to bypass or the file names "power", otherwise
// from its param. The param is then cleared unless the binding says to keep it. When no positive
// radius was read, it is rebuilt from half the larger side of `bounds`.
void readLamp (const juce::var& item, const juce::String& jsonParam, const BindingFacts& binding, ControlSpec& control)
{
    control.kind = ControlSpec::Kind::lamp;
    control.source = (control.param == bypassId || jsonParam == "power") ? juce::String ("power") : control.param;
    if (item.hasProperty ("colour"))
        control.colour = colourOf (item["colour"].toString());
    if (!binding.lampKeepsParam)
        control.param.clear();
    control.strip = stripOf (item["frames"]);
    if (control.radius <= 0.0f)
        control.radius = 0.5f * std::max (control.bounds.getWidth(), control.bounds.getHeight());
}

// The needle is 97% of the distance from the top of the bounds down to the pivot: bounds top 100
// and pivot y 200 give 97. Angles default to -42..42.
void readMeter (const juce::var& item, const BindingFacts& binding, ControlSpec& control)
{
    control.kind = ControlSpec::Kind::vu;
    control.rect = control.bounds;
    control.pivot = pointOf (item, "pivot");
    control.needle = 0.97f * (control.pivot.y - control.bounds.getY());
    control.angleMin = num (item, "angle_lo", -42.0f);
    control.angleMax = num (item, "angle_hi", 42.0f);
    readAngleDefault (item, control);
    if (const auto* marks = item["marks"].getArray())
    {
        for (const auto& mark : *marks)
        {
            const auto label = mark["label"].toString();
            // Marks whose label holds '%' or is blank are skipped; the rest are sorted by value so
            // the scale runs in order.
            if (label.containsChar ('%') || label.trim().isEmpty())
                continue;
            control.marks.emplace_back (markValue (label), num (mark, "angle", 0.0f));
        }
    }
    std::sort (control.marks.begin(), control.marks.end());
    control.strip = stripOf (item["frames"]);
    // A meter reads from its param instead of driving it, so the param moves to `source` and is
    // cleared. Its bounds are cleared too, so artExtent uses the strip or `rect`.
    control.source = control.param;
    control.param.clear();
    control.defaultIndex = binding.defaultState;
    control.bounds = {};
}
} // namespace

void FaceLayout::readArtPass (const juce::var& top, const std::map<juce::String, Binding>& bindings)
{
    // The art file is taken from image.files.background, then from top-level `art`, then is
    // "art.png".
    const auto& image = top["image"];
    art = image["files"]["background"].toString();
    if (art.isEmpty())
        art = top["art"].toString();
    if (art.isEmpty())
        art = "art.png";
    width = num (image, "width", 0.0f);
    height = num (image, "height", 0.0f);
    const auto scaleText = image.hasProperty ("scale") ? image["scale"].toString() : juce::String ("2x");
    // A scale text such as "2x" is read by its leading number and bounded to 1..64, falling back
    // to 1.
    scale = OutsideText::boundedFloat (OutsideText::leadingNumber (scaleText), 1.0f, 64.0f, 1.0f);
    panelMm = pointOf (top, "panel_mm");

    if (const auto* items = top["brand_zones"].getArray())
        for (const auto& item : *items)
            zones.push_back ({item["id"].toString(), item["was"].toString(), rectOf (item, "rect")});

    // A badge without a rect is skipped.
    if (const auto* items = top["badges"].getArray())
        for (const auto& item : *items)
            if (item.hasProperty ("rect"))
                badges.push_back (readBadge (item));

    const auto* items = top["controls"].getArray();
    if (items == nullptr)
    {
        errors.add ("no controls array");
        return;
    }

    for (const auto& item : *items)
    {
        ControlSpec control;
        control.id = item["id"].toString();
        control.label = item["label"].toString();
        control.centre = pointOf (item, "centre");
        control.bounds = rectOf (item, "bounds");
        // When there is no numeric radius, half the larger side of the bounds is used, so bounds
        // of 30 × 40 give 20.
        control.radius = num (item, "radius", 0.5f * std::max (control.bounds.getWidth(), control.bounds.getHeight()));

        const auto jsonParam = item["param"].toString();
        const auto binding = applyBinding (control, jsonParam, bindings);

        const auto type = item["type"].toString();
        // An unknown type records an error and skips the control, so it never reaches `controls`.
        if (type == "knob")
            readKnob (item, top["strips"], control);
        else if (type == "switch")
            readSwitch (item, binding, control);
        else if (type == "lamp")
            readLamp (item, jsonParam, binding, control);
        else if (type == "meter")
            readMeter (item, binding, control);
        else
        {
            errors.add (prefixFor (control.id) + ": unknown type " + type.quoted());
            continue;
        }

        // The table's nonzero default state applies whenever the file gives no "default". Meters
        // are left out because readMeter already took the table's value.
        if (control.kind != ControlSpec::Kind::vu && binding.defaultState != 0 && !item.hasProperty ("default"))
            control.defaultIndex = binding.defaultState;

        // A movable control left with no param is marked unbound. validate then accepts it instead
        // of reporting that it names no param.
        control.unbound = (jsonParam.isEmpty() || binding.bound) && control.param.isEmpty() &&
                          control.kind != ControlSpec::Kind::vu && control.kind != ControlSpec::Kind::lamp;

        controls.push_back (std::move (control));
    }
}

void FaceLayout::readVersion1 (const juce::var& top)
{
    // A wrong version is reported, but reading goes on so that later errors are reported too.
    version = intNum (top, "version", -largestCount, largestCount, 0);
    if (version != 1)
        errors.add ("version is " + juce::String (version) + "; this layer reads version 1");

    const auto& artObject = top["art"];
    // Defaults are "art.png" for the file and 2 for the scale.
    art = artObject.hasProperty ("file") ? artObject["file"].toString() : juce::String ("art.png");
    width = num (artObject, "width", 0.0f);
    height = num (artObject, "height", 0.0f);
    scale = num (artObject, "scale", 2.0f);

    const auto* items = top["controls"].getArray();
    if (items == nullptr)
    {
        errors.add ("no controls array");
        return;
    }

    // The index found here is cast to ControlSpec::Kind, so this order has to match the order of
    // that enum's values.
    static const juce::StringArray kindNames{"knob", "selector", "lever", "toggle", "vu", "lamp", "display"};

    for (const auto& item : *items)
    {
        ControlSpec control;
        control.id = item["id"].toString();
        control.param = item["param"].toString();
        control.label = item["label"].toString();
        const auto type = item["type"].toString();
        const auto kindIndex = kindNames.indexOf (type);
        if (kindIndex < 0)
        {
            errors.add (prefixFor (control.id) + ": unknown type " + type.quoted());
            continue;
        }
        control.kind = static_cast<ControlSpec::Kind> (kindIndex);
        const bool isVu = control.kind == ControlSpec::Kind::vu;

        control.centre = {num (item, "cx", 0.0f), num (item, "cy", 0.0f)};
        control.radius = num (item, "r", 0.0f);
        control.rect = {num (item, "x", 0.0f), num (item, "y", 0.0f), num (item, "w", 0.0f), num (item, "h", 0.0f)};
        // Meters default to ±48 degrees, every other kind to ±135.
        control.angleMin = num (item, "minAngle", isVu ? -48.0f : -135.0f);
        control.angleMax = num (item, "maxAngle", isVu ? 48.0f : 135.0f);
        control.filmstrip = item["filmstrip"].toString();
        control.cap = item["cap"].toString();
        control.frames = intNum (item, "frames", 0, largestCount, 0);
        control.positions = intNum (item, "positions", 0, largestCount, 2);
        control.invert = static_cast<bool> (item["invert"]);
        control.defaultIndex = intNum (item, "default", -largestCount, largestCount, 0);
        // The pivot defaults to the middle of the rect, 95% of the way down: rect (0, 0, 100, 60)
        // gives (50, 57).
        control.pivot = {num (item, "pivotX", control.rect.getX() + 0.5f * control.rect.getWidth()),
                         num (item, "pivotY", control.rect.getY() + 0.95f * control.rect.getHeight())};
        control.needle = num (item, "needle", 0.85f * control.rect.getHeight());
        control.source = item["source"].toString();
        control.refDbfs = num (item, "refDbfs", -18.0f);
        control.angles = numbersOf (item["angles"]);
        // Two or more angles set the position count, whatever `positions` said.
        if (control.angles.size() > 1)
            control.positions = control.angles.size();
        control.labels = textsOf (item["labels"]);
        control.modes = textsOf (item["modes"]);

        controls.push_back (std::move (control));
    }
}

// Returns a copy of the first control with this id, or nothing.
std::optional<ControlSpec> FaceLayout::find (const juce::String& controlId) const
{
    for (const auto& control : controls)
        if (control.id == controlId)
            return control;
    return std::nullopt;
}

void FaceLayout::validate (const juce::StringArray& knownParams)
{
    using Kind = ControlSpec::Kind;

    // A zero or negative size or scale is one error here, and it also turns off the bounds check
    // below when the width is the value at fault.
    if (width <= 0.0f || height <= 0.0f || scale <= 0.0f)
        errors.add ("art needs a width, a height and a scale");

    std::set<juce::String> seen;
    for (const auto& control : controls)
    {
        const auto p = prefixFor (control.id);

        if (control.id.isEmpty())
            errors.add ("a control has no id");
        else if (!seen.insert (control.id).second)
            errors.add (p + ": id used twice");

        switch (control.kind)
        {
            case Kind::knob:
            case Kind::selector:
            case Kind::lever:
            case Kind::toggle:
            case Kind::lamp:
                // Either a positive radius or positive bounds is enough to place these kinds.
                if (control.radius <= 0.0f && !hasPositiveSize (control.bounds))
                    errors.add (p + ": needs r > 0");
                break;
            case Kind::vu:
            case Kind::display:
                if (!hasPositiveSize (control.rect) && !control.strip.isValid())
                    errors.add (p + ": needs w and h > 0");
                break;
        }

        if (width > 0.0f)
        {
            const auto e = control.artExtent();
            // Half a pixel of slack on every side lets extents computed with rounding sit on the
            // art's edge.
            if (e.getX() < -0.5f || e.getY() < -0.5f || e.getRight() > width + 0.5f || e.getBottom() > height + 0.5f)
                errors.add (p + ": lies outside the art");
        }

        const bool movable = control.kind == Kind::knob || control.kind == Kind::selector ||
                             control.kind == Kind::lever || control.kind == Kind::toggle;
        // A movable control needs a param unless it was marked unbound.
        if (movable && control.param.isEmpty() && !control.unbound)
            errors.add (p + ": names no param");

        // Params starting with "view:" are exempt; any other param must be one of the unit's own
        // or the bypass id.
        if (control.param.isNotEmpty() && !control.param.startsWith ("view:") && !knownParams.contains (control.param))
            errors.add (p + ": param " + control.param.quoted() +
                        " is not a parameter of this unit (bind it in FaceSpec::bindings)");

        if ((control.kind == Kind::selector || control.kind == Kind::lever) && control.positions <= 1)
            errors.add (p + ": a lever or selector needs two or more positions");

        // Meters read their level from `source`, so one without a source is reported.
        if (control.kind == Kind::vu && control.source.isEmpty())
            errors.add (p + ": a meter needs a source (bind it)");
    }
}

} // namespace orvane::hw
