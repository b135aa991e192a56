/*
 * Builds the description of the VCA compressor unit: its parameters, one preset, a port factory
 * and the face, which binds panel controls to parameters and view state. Helpers in the anonymous
 * namespace fill the repeated fields of parameter specs and bindings, and resourceText reads the
 * face's JSON from compiled-in resources through data. makeUnit is the only function here visible
 * outside the file, and it builds a new spec on each call.
 */
#include "unit/Unit.h"

#include "unit/DiDedPort.h"

namespace dided
{
namespace
{
using orvane::hw::Binding;
using orvane::hw::DisplayKind;
using orvane::hw::ParamKind;
using orvane::hw::ParamSpec;

// A missing resource gives an empty string rather than a failure, so the face gets empty JSON when
// controls.json or theme.json is absent.
juce::String resourceText (const char* name)
{
    int size = 0;
    const auto* bytes = data (name, size);
    return bytes != nullptr ? juce::String::fromUTF8 (bytes, size) : juce::String();
}

// Engine dB against the volts printed on the hardware threshold dial.
const std::vector<std::pair<double, double>> thresholdDial{
    {-103.3, 0.00775}, {-101.3, 0.00976}, {-99.3, 0.01228},  {-97.3, 0.01546},  {-95.3, 0.01947},  {-93.3, 0.02451},
    {-91.3, 0.03085},  {-89.3, 0.03884},  {-87.29, 0.0489},  {-83.64, 0.06156}, {-79.68, 0.0775},  {-76.19, 0.09757},
    {-72.23, 0.12283}, {-68.43, 0.15463}, {-64.69, 0.19467}, {-61.26, 0.24508}, {-58.16, 0.30853}, {-55.33, 0.38842},
    {-52.7, 0.48899},  {-50.23, 0.6156},  {-47.86, 0.775},   {-45.57, 0.97567}, {-43.33, 1.22829}, {-41.15, 1.54633},
    {-39.0, 1.94671},  {-36.87, 2.45077}, {-34.76, 3.08533}, {-32.66, 3.8842},  {-30.57, 4.88992}, {-28.47, 6.15604},
};

// Sets only the fields every numeric parameter needs; callers then add panel label, group or dial
// fields to the returned spec.
ParamSpec number (const char* id, const char* name, float lo, float hi, float def, const char* unit, int decimals,
                  float skew, const char* help)
{
    ParamSpec p;
    p.id = id;
    p.name = name;
    p.kind = ParamKind::number;
    p.minValue = lo;
    p.maxValue = hi;
    p.defaultValue = def;
    p.unit = unit;
    p.decimals = decimals;
    p.skew = skew;
    p.help = help;
    return p;
}

// Only param is set; every other Binding field keeps its default.
Binding bind (const juce::String& param)
{
    Binding b;
    b.param = param;
    return b;
}

// A key on the shared view:meter binding: value pairs with the meter's modes list, with 0 for
// key_input, 1 for key_output and 2 for key_gain_change, and defaultState 2 matches the meter's
// own default.
Binding meterKey (float value)
{
    auto b = bind ("view:meter");
    b.defaultState = 2;
    b.value = value;
    return b;
}
} // namespace

orvane::hw::UnitSpec makeUnit()
{
    orvane::hw::UnitSpec unit;

    unit.product = {"DiDed",          "ZQ-T42",       "ZQ-T42 VCA Comp",
                    "VCA Compressor", ".hwvcapreset", "https://orvane.audio/manuals/zq-t42-vca-comp/",
                    "1.0.1"};

    // The value the host sees runs -96 .. 0 dB, while dialUnit, dial and dialLog give the panel
    // dial a volt reading taken from thresholdDial.
    auto threshold = number ("threshold", "Threshold", -96.0f, 0.0f, 0.0f, "dB", 1, 1.0f,
                             "Where compression starts: turn down for more. The dial reads the input level in volts "
                             "(0 dBu = 0.775 V, -18 dBFS = +4 dBu); the value, the engine's own dB.");
    threshold.dialUnit = "V";
    threshold.dial = thresholdDial;
    threshold.dialLog = true;

    // The default is the largest float below 2, not 2 itself.
    auto compression = number ("compression", "Compression", 1.0f, 100.0f, std::nextafter (2.0f, 0.0f), ":1", 1, 0.25f,
                               "The ratio above the threshold, from 1:1 to 100:1.");

    auto outputGain =
        number ("outputGain", "Output Gain", -20.0f, 20.0f, 0.0f, "dB", 1, 1.0f, "The level after the compressor.");

    auto mix = number ("mix", "Mix", 0.0f, 100.0f, 100.0f, "%", 1, 1.0f,
                       "Blends the compressed signal with the dry input, for parallel compression.");
    mix.panelLabel = "MIX";
    mix.group = "level";

    auto scHighpass = number ("scHighpass", "Sidechain HPF", 20.0f, 500.0f, 20.0f, "Hz", 0, 1.0f,
                              "Keeps the low end from driving the compressor: raise it so bass pumps less.");
    scHighpass.panelLabel = "SC HPF";
    scHighpass.group = "sidechain";

    // Choice parameters are built by hand because number always sets ParamKind::number; min 0 and
    // max 1 span the two choices by index.
    ParamSpec quality;
    quality.id = "quality";
    quality.name = "Quality";
    quality.kind = ParamKind::choice;
    quality.minValue = 0.0f;
    quality.maxValue = 1.0f;
    quality.defaultValue = 0.0f;
    quality.choices = {"1x", "2x"};
    quality.help = "2x runs the saturation oversampled: cleaner highs when driven hard.";
    quality.panelLabel = "QUALITY";
    quality.group = "quality";

    ParamSpec scSource;
    scSource.id = "scSource";
    scSource.name = "SC Source";
    scSource.kind = ParamKind::choice;
    scSource.minValue = 0.0f;
    scSource.maxValue = 1.0f;
    scSource.defaultValue = 0.0f;
    scSource.choices = {"internal", "external"};
    scSource.help = "What the compressor listens to: its own input, or the key on the side-chain input (another "
                    "track), so that one signal ducks another.";
    scSource.panelLabel = "SC SOURCE";
    scSource.group = "sidechain";
    scSource.afterBypass = true;

    // keySourceParam names scSource by its id string, so renaming one means renaming the other.
    unit.params = {threshold, compression, outputGain, mix, scHighpass, quality, scSource};
    unit.keySourceParam = "scSource";
    unit.presets = {{"Init", {}}};
    // Each call of makePort builds a new DiDedPort.
    unit.makePort = [] { return std::make_unique<DiDedPort>(); };

    // A reference, so the assignments below land in unit.face.
    auto& face = unit.face;
    face.controlsJson = resourceText ("controls.json");
    face.themeJson = resourceText ("theme.json");
    face.image = imageLoader();
    face.displays = {DisplayKind::readouts, DisplayKind::grHistory, DisplayKind::transfer, DisplayKind::needle};
    face.needleMode = "gr";
    face.grRangeDb = 20.0f;
    face.readoutsMode = "RATIO {compression}";

    auto power = bind (orvane::hw::bypassId);
    power.invert = true; // lit while the unit is in circuit
    auto meter = bind ("view:meter");
    meter.modes = {"in", "out", "gr"};
    meter.defaultState = 2;

    // The left side names a control on the face, the right side the parameter or view state it
    // drives.
    face.bindings = {
        {"threshold", bind ("threshold")},    {"ratio", bind ("compression")},
        {"output_gain", bind ("outputGain")}, {"key_power", power},
        {"key_input", meterKey (0.0f)},       {"key_output", meterKey (1.0f)},
        {"key_gain_change", meterKey (2.0f)}, {"led_below", bind ("below")},
        {"led_above", bind ("above")},        {"meter", meter},
    };

    unit.monoPairSilent = true;
    unit.portTakesMono = false;
    return unit;
}

} // namespace dided
