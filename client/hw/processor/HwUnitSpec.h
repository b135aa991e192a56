#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace juce
{
class Image;
}

namespace orvane::hw
{

/** Identity strings of a unit. */
struct ProductInfo
{
    juce::String id;
    juce::String model;
    juce::String name;
    juce::String kind;
    juce::String presetExtension;
    juce::String manualUrl;
    juce::String version;
};

enum ParamKind : int
{
    number = 0,
    choice = 1,
    toggle = 2
};

/** One parameter of a unit, in real (physical) units. */
struct ParamSpec
{
    juce::String id;
    juce::String name;
    int kind = ParamKind::number;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    juce::String unit;
    int decimals = 0;
    juce::StringArray choices;
    juce::String help;
    juce::String panelLabel;
    juce::String group;
    juce::String minText;
    juce::String onText;
    float skew = 1.0f;
    float interval = 0.0f;
    std::vector<std::pair<float, float>> taper;
    juce::String dialUnit;
    std::vector<std::pair<double, double>> dial;
    bool dialLog = false;
    bool dialOnly = false;
    // Registered after the bypass parameter, so that a parameter added after release moves no host's index.
    bool afterBypass = false;
};

struct Preset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

struct Binding
{
    juce::String param;
    bool invert = false;
    juce::StringArray modes;
    int defaultState = 0;
    float value = -1.0f;
    juce::String litAlso;
    bool aux = false;
    int bitmask = 0;
    bool lampKeepsParam = false;
};

struct EqBand
{
    juce::String label;
    juce::String secondLabel;
    std::pair<float, float> numbers{0.0f, 0.0f};
    juce::String freqParam;
    juce::String gainParam;
    juce::String qParam;
    juce::String shapeParam;
    juce::String inParam;
    juce::String extra;
    float fixedHz = 0.0f;
    std::vector<float> freqSteps;
    int gainKind = 0;
};

struct ResponseTag
{
    juce::String label;
    std::pair<float, float> range{0.0f, 0.0f};
    bool flag = false;
};

struct ResponsePart
{
    juce::String name;
    juce::StringArray mutes;
    std::vector<ResponseTag> tags;
};

/** The panes a unit can ask for in its display area; values are stable (they live in unit descriptions). */
enum class DisplayKind : int
{
    readouts = 0,
    grHistory = 1,
    transfer = 2,
    eqCurve = 3,
    envelope = 4,
    harmonics = 5,
    needle = 6,
    processCurve = 7,
    stereoScope = 8,
    paramReadouts = 9,
    waveform = 10,
    waveshaper = 11,
    harmonicBars = 12
};

struct FaceSpec
{
    std::map<juce::String, Binding> bindings;
    juce::String controlsJson;
    std::function<juce::Image (const juce::String&)> image;
    std::vector<DisplayKind> displays;
    juce::String needleMode{"gr"};
    float grRangeDb = 0.0f;
    juce::String readoutsMode;
    std::vector<std::pair<juce::String, juce::String>> readoutLines;
    juce::String themeJson;
    std::vector<EqBand> eqBands;
    float eqRangeDb = 18.0f;
    std::vector<ResponsePart> responseParts;
    float probeLevel = 0.0f;
    juce::StringArray tags;
};

/** The narrow interface between the framework and a unit's signal engine.
    One thread at a time uses a port; it takes no locks. */
class Port
{
public:
    virtual ~Port() = default;

    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;
    virtual bool applyBeforePrepare() const { return false; }
    virtual void reconfigure (double sampleRate, int maximumBlockSize) = 0;
    virtual void apply (const float* normalisedValues) = 0;
    virtual void process (float* left, float* right, int count) = 0;
    /** As process, with this block's external key: one or two channels, either absent. A port without a key input
        ignores it. */
    virtual void processKeyed (float* left, float* right, int count, const float* keyLeft, const float* keyRight)
    {
        juce::ignoreUnused (keyLeft, keyRight);
        process (left, right, count);
    }
    /** As processKeyed for a mono signal paired with silence: silentRight holds zeros, and whatever the port
        leaves there is never heard, so a port may skip that channel's output. */
    virtual void processPairedMono (float* left, float* silentRight, int count, const float* keyLeft,
                                    const float* keyRight)
    {
        processKeyed (left, silentRight, count, keyLeft, keyRight);
    }
    virtual void stop() = 0;
    virtual float gainReductionDb() const = 0;
    virtual float thresholdDb() const { return 0.0f; }
    virtual int latencySamples() const = 0;
    virtual void setReference (bool shouldBeReference) = 0;
    virtual bool isReference() const = 0;
};

struct UnitSpec
{
    ProductInfo product;
    std::vector<ParamSpec> params;
    std::vector<Preset> presets;
    std::function<std::unique_ptr<Port>()> makePort;
    FaceSpec face;
    bool monoPairSilent = true;
    bool portTakesMono = false;
    // The choice or toggle (second value: the external key) that makes the detector listen to the "Side-chain"
    // input bus; a unit that names one gets that bus. Empty: no external key.
    juce::String keySourceParam;
};

inline const juce::String bypassId{"bypass"};

/** The value text of a parameter for a real value. */
juce::String formatValue (const ParamSpec& spec, float realValue);

/** Reads a real value back from a value text made by formatValue, or from a plain number typed by a user. */
float parseValue (const ParamSpec& spec, const juce::String& text);

} // namespace orvane::hw
