/*
 * Audio processor for one unit, built from a UnitSpec. The spec's ParamSpecs become host
 * parameters, with Bypass placed between two groups, and a port made by the spec does the signal
 * work. processBlock sanitises samples, finds the key channels, feeds the taps and meters, and
 * then either delays the dry signal in a settled bypass, runs the port on the current parameter
 * values, or crossfades between the two. A dry ring, delayed by the reported latency, keeps
 * bypassed audio aligned with processed audio. The port's latency is stored from the audio thread
 * in portLatency; checkLatency passes a change on to the host.
 */
#include "client/hw/processor/HwProcessor.h"

#include <algorithm>
#include <cmath>

namespace orvane::hw
{
namespace
{
// Maps a normalised position to a value by straight lines between (position, value) points, and
// back again. The points must have ascending positions. With {(0,0), (0.5,10), (1,100)}, position
// 0.75 finds k = 2, fraction 0.5, value 55; toPosition turns 55 back into 0.75.
juce::NormalisableRange<float> taperRange (const std::vector<std::pair<float, float>>& points)
{
    const float first = points.front().second, last = points.back().second;

    // The points are captured by value, so the range keeps its own copy after the spec's vector is
    // gone.
    auto toValue = [points] (float, float, float position)
    {
        position = juce::jlimit (0.0f, 1.0f, position);
        // Starting at the last segment covers positions beyond the final point's position.
        size_t k = points.size() - 1;
        for (size_t i = 1; i < points.size(); ++i)
        {
            if (points[i].first >= position)
            {
                k = i;
                break;
            }
        }
        const auto [p0, v0] = points[k - 1];
        const auto [p1, v1] = points[k];
        // Two points at the same position give fraction 0, that is v0: a sheer step in the taper.
        const float fraction = p1 > p0 ? juce::jlimit (0.0f, 1.0f, (position - p0) / (p1 - p0)) : 0.0f;
        return v0 + fraction * (v1 - v0);
    };

    auto toPosition = [points] (float, float, float value)
    {
        // Values may fall along the taper; direction flips the comparisons so one loop serves both
        // rising and falling tapers.
        const float direction = points.back().second >= points.front().second ? 1.0f : -1.0f;
        // Values at or beyond the first point map to its position, and values beyond the last
        // point map to the last position.
        if (direction * (value - points.front().second) <= 0.0f)
            return points.front().first;
        if (direction * (value - points.back().second) > 0.0f)
            return points.back().first;
        for (size_t k = 1; k < points.size(); ++k)
        {
            const auto [p0, v0] = points[k - 1];
            const auto [p1, v1] = points[k];
            if (direction * (v1 - value) >= 0.0f)
            {
                // A flat segment maps any of its values to the segment's start.
                const float fraction = v1 == v0 ? 0.0f : (value - v0) / (v1 - v0);
                return p0 + fraction * (p1 - p0);
            }
        }
        return points.back().first;
    };

    // The snap only clamps, with no interval, so a taper parameter moves freely between its ends.
    auto snap = [] (float start, float end, float value) { return juce::jlimit (start, end, value); };

    // Taking min and max of the end values keeps start below end even for a falling taper.
    return {std::min (first, last), std::max (first, last), toValue, toPosition, snap};
}

// A toggle is on by default when defaultValue is at least 0.5, and a choice uses the integer part
// of defaultValue as its index. A number uses the taper when it has two or more points and a
// linear range with interval and skew otherwise, converting to and from text through formatValue
// and parseValue on a copy of the spec. Any other kind gives nullptr, which makeLayout skips.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamSpec& spec)
{
    const juce::ParameterID id{spec.id, 1};

    switch (spec.kind)
    {
        case ParamKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue >= 0.5f);

        case ParamKind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, spec.choices, (int) spec.defaultValue);

        case ParamKind::number:
        {
            const auto range =
                spec.taper.size() >= 2
                    ? taperRange (spec.taper)
                    : juce::NormalisableRange<float> (spec.minValue, spec.maxValue, spec.interval, spec.skew, false);
            const auto attributes =
                juce::AudioParameterFloatAttributes()
                    .withLabel (spec.unit)
                    .withStringFromValueFunction ([spec] (float value, int) { return formatValue (spec, value); })
                    .withValueFromStringFunction ([spec] (const juce::String& text)
                                                  { return parseValue (spec, text); });
            return std::make_unique<juce::AudioParameterFloat> (id, spec.name, range, spec.defaultValue, attributes);
        }

        default:
            return nullptr;
    }
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Processor::makeLayout (const std::vector<ParamSpec>& specs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Two passes fix the host's parameter order: specs without afterBypass first, then Bypass,
    // then specs with afterBypass.
    for (const bool afterBypass : {false, true})
    {
        if (afterBypass)
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{bypassId, 1}, "Bypass", false));
        for (const auto& spec : specs)
            if (spec.afterBypass == afterBypass)
                if (auto parameter = makeParameter (spec))
                    layout.add (std::move (parameter));
    }
    return layout;
}

juce::AudioProcessor::BusesProperties Processor::busesOf (const UnitSpec& unitSpec)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    // Only a unit with a key-source parameter gets a side-chain input, and that input starts
    // disabled.
    if (unitSpec.keySourceParam.isNotEmpty())
        buses = buses.withInput ("Side-chain", juce::AudioChannelSet::stereo(), false);
    return buses;
}

Processor::Processor (UnitSpec unitSpec, EditorFactory editorFactory)
    : juce::AudioProcessor (busesOf (unitSpec))
    , spec (std::move (unitSpec))
    , makeEditor (editorFactory)
    , tree (*this, nullptr, juce::Identifier (spec.product.id), makeLayout (spec.params))
    , undoHistory (*this, undoCapacity)
    , midiLearn (tree, stateLock)
    , session (*this, tree, spec, undoHistory, midiLearn, stateLock)
{
    latencyWatch.startTimerHz (10);

    port = spec.makePort();

    // keySourceIndex is a position in params, which follows spec.params order, not the layout
    // order with Bypass inside it.
    for (const auto& p : spec.params)
    {
        if (p.id == spec.keySourceParam)
            keySourceIndex = (int) params.size();
        params.push_back (tree.getParameter (p.id));
    }
    bypassParameter = tree.getParameter (bypassId);
    values.assign (params.size(), 0.0f);

    // Latency is reported from the port's value before any prepare, and all three copies start
    // equal, so checkLatency finds no change until the port's latency moves.
    setLatencySamples (port->latencySamples());
    reportedLatency = getLatencySamples();
    portLatency = getLatencySamples();
}

Processor::~Processor()
{
    latencyWatch.stopTimer();
}

const juce::String Processor::getName() const
{
    return spec.product.name;
}

juce::StringArray Processor::getAlternateDisplayNames() const
{
    return {spec.product.model};
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    // The main input and output must match, and each must be mono or stereo.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.getMainInputChannelSet() != output)
        return false;
    // A single input bus means no side-chain, so nothing more needs checking.
    if (layouts.inputBuses.size() < 2)
        return true;
    // The key is averaged to one detector signal, so a mono or stereo key suits either main layout.
    const auto key = layouts.getChannelSet (true, 1);
    return key.isDisabled() || key == juce::AudioChannelSet::mono() || key == juce::AudioChannelSet::stereo();
}

bool Processor::isKeyExternal() const noexcept
{
    // The key counts as external when the key-source parameter's normalised value is at least 0.5;
    // a unit without one never has an external key.
    return keySourceIndex >= 0 && params[(size_t) keySourceIndex]->getValue() >= 0.5f;
}

const ParamSpec* Processor::paramSpec (const juce::String& id) const
{
    for (const auto& p : spec.params)
        if (p.id == id)
            return &p;
    return nullptr;
}

juce::RangedAudioParameter* Processor::parameter (const juce::String& id) const
{
    return tree.getParameter (id);
}

void Processor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // At least one sample each: monoScratch sets the chunk size for mono processing, and fadeDry
    // holds the two dry channels for a fade.
    monoScratch.assign ((size_t) std::max (maximumBlockSize, 1), 0.0f);
    fadeDry.assign (2 * (size_t) std::max (maximumBlockSize, 1), 0.0f);
    // The fade step is the reciprocal of the fade length in samples: a fade lasting 480 samples
    // gives a step of 1/480, and the rounding is floored at 1 so the step never exceeds a whole
    // fade.
    bypassFadeStep = (float) (1.0 / std::max (1.0, std::round (bypassFadeSeconds * sampleRate)));
    bypassSettled = false;

    // The port is prepared only on the first prepareToPlay. Later calls reconfigure it for a new
    // sample rate or only stop it at the same rate. A port that asks for values before prepare
    // gets the parameters' current values first.
    if (lastSampleRate <= 0.0)
    {
        if (port->applyBeforePrepare())
        {
            for (size_t i = 0; i < params.size(); ++i)
                values[i] = params[i]->getValue();
            port->apply (values.data());
        }
        port->prepare (sampleRate, maximumBlockSize);
        ++prepareCount;
    }
    else if (sampleRate != lastSampleRate)
        port->reconfigure (sampleRate, maximumBlockSize);
    else
        port->stop();

    lastSampleRate = sampleRate;

    setLatencySamples (port->latencySamples());
    reportedLatency = getLatencySamples();
    portLatency = getLatencySamples();

    // Meter and tap data from the old configuration is dropped.
    taps.clear();

    // The ring holds the next power of two above the larger of the latency and 4096, so positions
    // wrap with a mask and any latency fits below the mask. A latency of 100 gives 4097, hence
    // 8192. The ring is reallocated only when that size changes, but always cleared.
    const int capacity = (int) juce::nextPowerOfTwo (std::max (reportedLatency.load(), 4096) + 1);
    if (capacity != dryCapacity)
    {
        dryCapacity = capacity;
        dryRing.assign ((size_t) (2 * capacity), 0.0f);
    }
    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    dryWritePosition = 0;
}

void Processor::reset()
{
    if (lastSampleRate > 0.0)
        port->stop();
    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    dryWritePosition = 0;
    bypassSettled = false;
}

// Writes dry audio into the ring without reading from it, so the ring stays current while the port
// runs and a later fade or bypass can read delayed dry audio without a gap. With capacity 8192 and
// 10000 samples, the first 1808 are skipped and the newest 8192 are written in up to two copies
// around the wrap. The write position still advances by the full count, so it keeps step with the
// audio.
void Processor::keepDry (const float* left, const float* right, int count) noexcept
{
    if (dryCapacity == 0)
        return;

    const int skip = std::max (0, count - dryCapacity); // only the newest samples fit
    const int kept = count - skip;
    const int start = (dryWritePosition + skip) & (dryCapacity - 1);
    const int first = std::min (kept, dryCapacity - start);
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* x = channel == 0 ? left : right;
        // A missing right channel is skipped, and its half of the ring stays as it was.
        if (x == nullptr)
            continue;
        float* ring = dryRing.data() + channel * dryCapacity;
        std::copy_n (x + skip, first, ring + start);
        std::copy_n (x + skip + first, kept - first, ring);
    }
    dryWritePosition = (dryWritePosition + count) & (dryCapacity - 1);
}

// Delays the dry signal in place: each input sample goes into the ring, and the sample written
// delay positions earlier comes out in its place, so bypassed audio lines up with the latency
// reported to the host. The delay is capped at the mask, which is below the capacity.
void Processor::delayDry (float* left, float* right, int count) noexcept
{
    if (dryCapacity == 0)
        return;

    const int mask = dryCapacity - 1;
    const int delay = std::min (reportedLatency.load (std::memory_order_relaxed), mask);

    // With no latency there is nothing to delay, but the ring is still fed.
    if (delay <= 0)
    {
        keepDry (left, right, count);
        return;
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        float* x = channel == 0 ? left : right;
        if (x == nullptr)
            continue;
        float* ring = dryRing.data() + channel * dryCapacity;
        int p = dryWritePosition;
        for (int i = 0; i < count; ++i)
        {
            ring[p] = x[i];
            x[i] = ring[(p - delay) & mask];
            p = (p + 1) & mask;
        }
    }
    dryWritePosition = (dryWritePosition + count) & mask;
}

// Stereo goes straight to the port, and mono does too when the spec says the port takes it.
// Otherwise mono runs in chunks of monoScratch's size with a partner channel: a silent one through
// processPairedMono, or a copy of the left channel whose output is thrown away. keyOffset moves
// the key pointers to where this block starts within the full buffer.
void Processor::processPort (float* left, float* right, int count, int keyOffset) noexcept
{
    const float* keyLeft = blockKey[0] != nullptr ? blockKey[0] + keyOffset : nullptr;
    const float* keyRight = blockKey[1] != nullptr ? blockKey[1] + keyOffset : nullptr;

    if (right != nullptr)
    {
        port->processKeyed (left, right, count, keyLeft, keyRight);
        return;
    }

    if (spec.portTakesMono)
    {
        port->processKeyed (left, nullptr, count, keyLeft, keyRight);
        return;
    }

    const int chunk = (int) monoScratch.size();
    if (chunk == 0)
        return; // not prepared yet: the audio passes untouched
    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        const float* keyL = keyLeft != nullptr ? keyLeft + start : nullptr;
        const float* keyR = keyRight != nullptr ? keyRight + start : nullptr;
        if (spec.monoPairSilent)
        {
            std::fill_n (monoScratch.begin(), n, 0.0f);
            port->processPairedMono (left + start, monoScratch.data(), n, keyL, keyR);
        }
        else
        {
            std::copy_n (left + start, n, monoScratch.begin());
            port->processKeyed (left + start, monoScratch.data(), n, keyL, keyR);
        }
    }
}

// The current parameter values are applied on every call, and the port's latency is stored each
// time for checkLatency to pick up.
void Processor::runPort (float* left, float* right, int count, int keyOffset) noexcept
{
    if (portIdle)
    {
        // Back from bypass: the port's delay lines still hold the audio of the moment bypass began.
        port->stop();
        portIdle = false;
    }
    port->apply (values.data());
    portLatency.store (port->latencySamples(), std::memory_order_relaxed);
    processPort (left, right, count, keyOffset);
}

// Works in chunks no longer than fadeDry holds: it copies the input, delays that copy as the dry
// side, runs the port in place, then mixes sample by sample. bypassMix is the dry share, from 0
// for fully processed to 1 for fully dry. It moves one step per sample and is clamped so that it
// lands exactly on target, which lets processBlock compare them with ==. With a step of 1/480, a
// fade takes 480 samples, spread over as many blocks as needed.
void Processor::fadeBypass (float* left, float* right, int count, float target) noexcept
{
    // The port keeps running through the fade, so the processed side is warm; the dry side comes through the ring.
    const int capacity = (int) fadeDry.size() / 2;
    float* dryLeft = fadeDry.data();
    float* dryRight = right != nullptr ? fadeDry.data() + capacity : nullptr;
    const float step = target > bypassMix ? bypassFadeStep : -bypassFadeStep;

    for (int start = 0; start < count; start += capacity)
    {
        const int n = std::min (capacity, count - start);
        std::copy_n (left + start, n, dryLeft);
        if (dryRight != nullptr)
            std::copy_n (right + start, n, dryRight);
        delayDry (dryLeft, dryRight, n);
        // start is also the key offset, so the key stays aligned with each chunk.
        runPort (left + start, right != nullptr ? right + start : nullptr, n, start);

        for (int i = 0; i < n; ++i)
        {
            bypassMix = step > 0.0f ? std::min (bypassMix + step, target) : std::max (bypassMix + step, target);
            const float processedShare = 1.0f - bypassMix;
            left[start + i] = processedShare * left[start + i] + bypassMix * dryLeft[i];
            if (dryRight != nullptr)
                right[start + i] = processedShare * right[start + i] + bypassMix * dryRight[i];
        }
    }
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midiLearn.processMidi (midi);

    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    findKey (buffer);

    // Channels past the inputs are cleared, except those findKey took as the key; the standalone
    // player's key channels lie in that range.
    if (!buffer.hasBeenCleared())
        for (int ch = getTotalNumInputChannels(); ch < channels; ++ch)
            if (buffer.getReadPointer (ch) != blockKey[0] && buffer.getReadPointer (ch) != blockKey[1])
                buffer.clear (ch, 0, n);

    const int c = std::min (getTotalNumOutputChannels(), channels);
    // Nothing is done for an empty block or one with no output channel.
    if (n < 1 || c < 1)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = c >= 2 ? buffer.getWritePointer (1) : nullptr;

    // A sample that is not finite reads as silence before any meter, ring or filter sees it.
    for (float* channel : {left, right, blockKey[0], blockKey[1]})
        if (channel != nullptr)
            for (int i = 0; i < n; ++i)
                channel[i] = std::isfinite (channel[i]) ? channel[i] : 0.0f;

    const bool bypassed = bypassParameter->getValue() >= 0.5f;
    const float bypassTarget = bypassed ? 1.0f : 0.0f;
    // The first block after a prepare or reset jumps straight to the bypass state, with no fade.
    if (!bypassSettled || fadeDry.empty()) // before the first prepare there is nothing to fade with
    {
        bypassMix = bypassTarget;
        portIdle = bypassed;
        bypassSettled = true;
    }

    // Meters only for a frame that will be kept: with nobody reading them, the frames are dropped anyway.
    MeterFrame frame;
    const bool keepFrame = taps.hasRoomForFrame();
    if (keepFrame)
        measureBlock (left, right, n, frame.inPeak, frame.inMeanSquare);
    frame.bypassed = bypassed;
    frame.keyExternal = isKeyExternal();
    frame.keyPresent = blockKey[0] != nullptr;
    if (keepFrame && frame.keyExternal && frame.keyPresent)
        measureBlock (blockKey[0], blockKey[1], n, frame.keyPeak, frame.keyMeanSquare);

    taps.tapInput (left, right, n);

    // Settled in bypass means the mix already equals the target, which the clamped fade guarantees
    // is reached exactly.
    if (bypassed && bypassMix == bypassTarget)
    {
        // Settled in bypass: the port does not run at all.
        delayDry (left, right, n);
        portIdle = true;
    }
    else
    {
        for (size_t i = 0; i < params.size(); ++i)
            values[i] = params[i]->getValue();

        if (bypassMix == bypassTarget)
        {
            // Feeding the ring while processed keeps a continuous dry history for when bypass
            // later fades in.
            keepDry (left, right, n);
            runPort (left, right, n, 0);
        }
        else
            fadeBypass (left, right, n, bypassTarget);

        frame.grDb = port->gainReductionDb();
        frame.thresholdDb = port->thresholdDb();
    }

    taps.tapOutput (left, right, n, frame, keepFrame);
}

// A key handed in from outside takes precedence and is used for one block only. Otherwise the
// side-chain bus is used when it is enabled, and in the standalone player the channels past the
// main inputs are used. At most two channels are taken.
void Processor::findKey (juce::AudioBuffer<float>& buffer) noexcept
{
    blockKey[0] = blockKey[1] = nullptr;
    if (keySourceIndex < 0)
        return;

    if (handedKey[0] != nullptr)
    {
        blockKey[0] = handedKey[0];
        blockKey[1] = handedKey[1];
        handedKey[0] = handedKey[1] = nullptr;
        return;
    }

    int first = -1, count = 0;
    if (const auto* bus = getBus (true, 1); bus != nullptr && bus->isEnabled())
    {
        first = bus->getChannelIndexInProcessBlockBuffer (0);
        count = bus->getNumberOfChannels();
    }
    else if (wrapperType == wrapperType_Standalone)
    {
        // The standalone player hands a device's inputs past the main ones on as further channels.
        first = getMainBusNumInputChannels();
        count = buffer.getNumChannels() - first;
    }

    count = std::min ({count, 2, buffer.getNumChannels() - first});
    // first must be at least 1, so the key is never taken from the main left channel.
    if (first < 1 || count < 1)
        return;
    blockKey[0] = buffer.getWritePointer (first);
    blockKey[1] = count > 1 ? buffer.getWritePointer (first + 1) : nullptr;
}

void Processor::checkLatency()
{
    // The latency the port last reported on the audio thread becomes the host's latency when it
    // differs, and reportedLatency follows so delayDry uses the new delay.
    const int latency = portLatency.load (std::memory_order_relaxed);
    if (latency != getLatencySamples())
    {
        setLatencySamples (latency);
        reportedLatency = getLatencySamples();
    }
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    // Without an editor factory, no editor is created.
    return makeEditor != nullptr ? makeEditor (*this) : nullptr;
}

} // namespace orvane::hw
