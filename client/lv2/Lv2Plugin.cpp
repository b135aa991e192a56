#include "client/lv2/Lv2Plugin.h"

#include "client/lv2/Lv2Description.h"
#include "client/lv2/Lv2Features.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace orvane::lv2
{
namespace
{

/** The host's largest block, when it says; blocks larger than what we prepared for are split anyway. */
int maximumBlockFrom (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    if (options == nullptr)
        return 0;
    const auto maxKey = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == maxKey && o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
            return *static_cast<const int32_t*> (o->value);
    return 0;
}

/** JUCE's own base64 form of a state blob ("size.text"), decoded only when the size it claims is within bounds
    and matches the text: its decoder would otherwise allocate whatever the text claims. */
std::optional<juce::MemoryBlock> decodeStateText (const char* data, size_t size)
{
    if (data == nullptr || size == 0 || size > Plugin::maximumStateChars)
        return {};
    const auto length = strnlen (data, size);
    const juce::String text = juce::String::fromUTF8 (data, (int) length);
    const int dot = text.indexOfChar ('.');
    if (dot < 1 || dot > 9 || !text.substring (0, dot).containsOnly ("0123456789"))
        return {};
    const auto claimed = text.substring (0, dot).getLargeIntValue();
    const auto chars = (juce::int64) text.length() - dot - 1;
    if (claimed < 1 || (claimed * 8 + 5) / 6 != chars)
        return {};
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding (text))
        return {};
    return block;
}
} // namespace

//==============================================================================
UiEchoes::UiEchoes (size_t ports)
    : entries (std::make_unique<Entry[]> (ports * perPort))
    , next (std::make_unique<std::atomic<int>[]> (ports))
    , count (ports)
{
    for (size_t i = 0; i < ports; ++i)
        next[i] = 0;
}

double UiEchoes::now() noexcept
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void UiEchoes::wrote (uint32_t port, float value) noexcept
{
    if (port >= count)
        return;
    const int slot = next[port].fetch_add (1, std::memory_order_relaxed) % perPort;
    auto& entry = entries[port * perPort + (size_t) slot];
    entry.time.store (-1.0e9, std::memory_order_relaxed);
    entry.value.store (value, std::memory_order_relaxed);
    entry.time.store (now(), std::memory_order_release);
}

bool UiEchoes::isEcho (uint32_t port, float value) const noexcept
{
    if (port >= count)
        return false;
    const auto t = now();
    for (int i = 0; i < perPort; ++i)
    {
        const auto& entry = entries[port * perPort + (size_t) i];
        if (t - entry.time.load (std::memory_order_acquire) < windowSeconds &&
            entry.value.load (std::memory_order_relaxed) == value)
            return true;
    }
    return false;
}

//==============================================================================
Plugin* Plugin::instantiate (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    if (map == nullptr || sampleRate <= 0.0 || !std::isfinite (sampleRate))
        return nullptr;
    return new Plugin (sampleRate, *map, features);
}

Plugin::Plugin (double rate, const LV2_URID_Map& urids, const LV2_Feature* const* features)
    : processor (static_cast<hw::Processor*> (
          juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2).release()))
    , layout (*processor)
    , echoes (layout.portCount())
    , map (urids)
    , sampleRate (rate)
{
    midiEvent = map.map (map.handle, LV2_MIDI__MidiEvent);
    atomString = map.map (map.handle, LV2_ATOM__String);
    ownKey = map.map (map.handle, stateKey (JucePlugin_LV2URI).toRawUTF8());
    earlierKey = map.map (map.handle, earlierStateKey (JucePlugin_LV2URI).toRawUTF8());

    if (const int largest = maximumBlockFrom (features, map); largest > 0)
        maximumBlock = std::min (largest, 1 << 16);

    const auto count = (size_t) layout.portCount();
    controls.assign (count, nullptr);
    seen.assign (count, std::numeric_limits<float>::quiet_NaN());
    shown = std::make_unique<std::atomic<float>[]> (count);
    for (size_t i = 0; i < count; ++i)
        shown[i] = std::numeric_limits<float>::quiet_NaN();

    // Changes from the host reach the editor and the parameter tree at the rate the editor redraws.
    startTimerHz (60);
}

Plugin::~Plugin()
{
    stopTimer();
}

void Plugin::connect (uint32_t port, void* data) noexcept
{
    if (layout.parameterAt (port) != nullptr)
        controls[port] = static_cast<float*> (data);
    else if (port == layout.latencyPort())
        latency = static_cast<float*> (data);
    else if (port == layout.midiPort())
        midiIn = static_cast<const LV2_Atom_Sequence*> (data);
    else
        for (int channel = 0; channel < 2; ++channel)
        {
            if (port == layout.audioInPort (channel))
                audioIn[(size_t) channel] = static_cast<const float*> (data);
            if (port == layout.audioOutPort (channel))
                audioOut[(size_t) channel] = static_cast<float*> (data);
            if (layout.hasKey && port == layout.sideChainPort (channel))
                keyIn[(size_t) channel] = static_cast<const float*> (data);
        }
}

void Plugin::activate()
{
    keyScratch.assign (2 * (size_t) maximumBlock, 0.0f);
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor->prepareToPlay (sampleRate, maximumBlock);
    midi.ensureSize (8192);
}

void Plugin::deactivate()
{
    processor->releaseResources();
}

//==============================================================================
void Plugin::readControlPorts() noexcept
{
    const auto keep = keepRestored.exchange (0, std::memory_order_acq_rel);
    uint64_t changed = 0;
    for (const auto port : layout.parameterPorts)
    {
        if (controls[port] == nullptr)
            continue;
        const float value = *controls[port];
        if (!std::isfinite (value) || value == seen[port])
            continue;
        seen[port] = value;
        shown[port].store (value, std::memory_order_relaxed);

        // A value restored with the state stands until the host really moves the port.
        if ((keep >> port) & 1)
            continue;
        if (echoes.isEcho (port, value))
            continue;

        // The host moved the port: from now on the port holds this parameter.
        if ((heldAgainstPorts.load (std::memory_order_relaxed) >> port) & 1)
            heldAgainstPorts.fetch_and (~(uint64_t (1) << port), std::memory_order_relaxed);

        auto* parameter = layout.parameterAt (port);
        const float normalised = layout.normalisedValue (port, value);
        if (std::abs (parameter->getValue() - normalised) > 1.0e-7f)
        {
            parameter->setValue (normalised);
            changed |= uint64_t (1) << port;
        }
    }
    if (changed != 0)
        changedByHost.fetch_or (changed, std::memory_order_release);
}

void Plugin::readMidi (uint32_t sampleCount) noexcept
{
    midi.clear();
    if (midiIn == nullptr || sampleCount == 0)
        return;
    LV2_ATOM_SEQUENCE_FOREACH (midiIn, event)
    {
        if (event->body.type != midiEvent || event->body.size == 0 || event->body.size > 3)
            continue;
        const auto frame = juce::jlimit<int64_t> (0, (int64_t) sampleCount - 1, event->time.frames);
        midi.addEvent (LV2_ATOM_BODY_CONST (&event->body), (int) event->body.size, (int) frame);
    }
}

void Plugin::run (uint32_t sampleCount) noexcept
{
    readControlPorts();
    readMidi (sampleCount);

    if (audioIn[0] != nullptr && audioOut[0] != nullptr)
    {
        const int channels = audioIn[1] != nullptr && audioOut[1] != nullptr ? 2 : 1;
        for (int ch = 0; ch < channels; ++ch)
            if (audioIn[(size_t) ch] != audioOut[(size_t) ch])
                std::memmove (audioOut[(size_t) ch], audioIn[(size_t) ch], sizeof (float) * sampleCount);

        // Unconnected side-chain ports are no key at all; one connected port is a mono key.
        const float* keyFirst = keyIn[0] != nullptr ? keyIn[0] : keyIn[1];
        const float* keySecond = keyIn[0] != nullptr ? keyIn[1] : nullptr;

        // Blocks longer than prepared for are played in parts; MIDI learn reads the block's MIDI once.
        juce::MidiBuffer none;
        for (uint32_t start = 0; start < sampleCount;)
        {
            const int n = (int) std::min<uint32_t> (sampleCount - start, (uint32_t) maximumBlock);
            float* channelData[2] = {audioOut[0] + start, channels > 1 ? audioOut[1] + start : nullptr};
            juce::AudioBuffer<float> buffer (channelData, channels, n);
            if (keyFirst != nullptr && !keyScratch.empty())
            {
                // A copy: the processor cleans non-finite key samples in place, and the host's buffer is its own.
                float* key[2] = {keyScratch.data(), keySecond != nullptr ? keyScratch.data() + maximumBlock : nullptr};
                std::copy_n (keyFirst + start, n, key[0]);
                if (key[1] != nullptr)
                    std::copy_n (keySecond + start, n, key[1]);
                processor->handKey (key[0], key[1]);
            }
            processor->processBlock (buffer, start == 0 ? midi : none);
            start += (uint32_t) n;
        }
    }

    if (latency != nullptr)
        *latency = (float) processor->getPortLatency();
}

void Plugin::passOnHostChanges()
{
    const auto changed = changedByHost.exchange (0, std::memory_order_acquire);
    if (changed == 0)
        return;

    const juce::ScopedValueSetter<bool> marked (passingOnHostChange, true);
    for (const auto port : layout.parameterPorts)
    {
        if (((changed >> port) & 1) == 0)
            continue;
        auto* parameter = layout.parameterAt (port);
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
}

//==============================================================================
bool Plugin::portHolds (const juce::RangedAudioParameter& parameter) const noexcept
{
    const int port = layout.portOf (parameter);
    if (port < 0)
        return false;
    // A port the host has not shown yet holds the parameter unless a restored state set it against the port.
    const float value = portShown ((uint32_t) port);
    if (!std::isfinite (value))
        return ((heldAgainstPorts.load (std::memory_order_relaxed) >> port) & 1) == 0;
    return std::abs (layout.normalisedValue ((uint32_t) port, value) - parameter.getValue()) <= 1.0e-6f;
}

LV2_State_Status Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    // The host keeps the port values; a parameter the host's port does not show (changed by MIDI learn while no
    // UI was open, or restored from an earlier build's state) travels in the state instead, or it would be lost.
    juce::MemoryBlock blob;
    processor->getSession().getStateInformation (blob, [this] (const juce::RangedAudioParameter& parameter)
                                                 { return !portHolds (parameter); });
    const auto text = blob.toBase64Encoding();
    return store (handle, ownKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    for (const auto key : {ownKey, earlierKey})
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto* data = static_cast<const char*> (retrieve (handle, key, &size, &type, &flags));
        if (data == nullptr)
            continue;
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        const auto blob = decodeStateText (data, size);
        if (!blob)
            return LV2_STATE_ERR_UNKNOWN;
        const auto carried =
            processor->getSession().setStateKeepingAbsentParameters (blob->getData(), (int) blob->getSize());
        if (!carried)
            return LV2_STATE_ERR_UNKNOWN;

        // The values the state carried stand against the host's ports until the host moves one.
        uint64_t keep = 0;
        for (const auto& id : *carried)
            if (auto* parameter = processor->parameter (id))
                if (const int port = layout.portOf (*parameter); port >= 0)
                    keep |= uint64_t (1) << port;
        // A whole state replaces the last: what it did not carry is the ports' again.
        keepRestored.store (keep, std::memory_order_release);
        heldAgainstPorts.store (keep, std::memory_order_relaxed);
        // The next block takes every port afresh: a parameter the state did not carry follows its port again,
        // even where the host restores the value the port already had.
        for (const auto port : layout.parameterPorts)
        {
            seen[port] = std::numeric_limits<float>::quiet_NaN();
            shown[port].store (seen[port], std::memory_order_relaxed);
        }
        return LV2_STATE_SUCCESS;
    }
    return LV2_STATE_ERR_NO_PROPERTY;
}

} // namespace orvane::lv2
