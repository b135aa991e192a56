/*
 * Hosts one LV2 plug-in through lilv for tests. load builds a lilv world from the core
 * specification and one bundle, finds the plug-in by URI, and instantiates it with URID map/unmap,
 * block-size options and the bounded-block feature. It then connects each port to a host-owned
 * buffer or to null, and activates the instance. Control values live in controls, audio in
 * per-port vectors, and atom input in one shared midiBuffer. run copies audio in, writes a MIDI
 * atom sequence, runs, and copies the first two outputs back. The URID table behind map is shared
 * by the features, run and the state code, so ids stay fixed for the host's life.
 */
#include "LilvHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zqtest
{

// Owns every struct whose address is handed to the instance; it lives on the heap behind features
// so those pointers stay valid until the host is destroyed.
struct LilvHost::Features
{
    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};
    int32_t maxBlock = 0, nominalBlock = 0;
    std::vector<LV2_Options_Option> options;
    // bounded carries no data: it is only a promise that blocks never exceed the maximum length.
    LV2_Feature map{LV2_URID__map, nullptr}, unmap{LV2_URID__unmap, nullptr}, opts{LV2_OPTIONS__options, nullptr},
        bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // Four features and a null terminator, as lilv_plugin_instantiate expects.
    const LV2_Feature* list[5]{};
};

// Ids are handed out densely as names.size() before the push. Because names starts with one empty
// entry, the first URI mapped gets 1, the next distinct one 2, and a repeated URI gets its old id,
// so 0 is never given out.
unsigned LilvHost::map (const char* uri)
{
    auto [it, added] = uris.emplace (uri, (unsigned) names.size());
    if (added)
        names.push_back (uri);
    return it->second;
}

unsigned LilvHost::mapUri (void* handle, const char* uri)
{
    return static_cast<LilvHost*> (handle)->map (uri);
}

// Ids beyond the table give null; id 0 gives the empty placeholder name.
const char* LilvHost::unmapUri (void* handle, unsigned urid)
{
    auto* host = static_cast<LilvHost*> (handle);
    return urid < host->names.size() ? host->names[urid].c_str() : nullptr;
}

std::unique_ptr<LilvHost> LilvHost::load (const std::string& bundle, const std::string& uri, double rate,
                                          int maximumBlock)
{
    // The constructor is private, so make_unique cannot reach it here.
    std::unique_ptr<LilvHost> host (new LilvHost());
    host->maximumBlock = maximumBlock;
    host->world = lilv_world_new();
    // The core specification names the plug-in classes; nothing else installed is looked at.
    auto* core = lilv_new_file_uri (host->world, nullptr, "/usr/lib/lv2/core.lv2/");
    lilv_world_load_bundle (host->world, core);
    lilv_node_free (core);
    auto* bundleUri = lilv_new_file_uri (host->world, nullptr, (bundle + "/").c_str());
    lilv_world_load_bundle (host->world, bundleUri);
    lilv_node_free (bundleUri);
    // Specifications load after both bundles so their data is included.
    lilv_world_load_specifications (host->world);
    lilv_world_load_plugin_classes (host->world);

    auto* uriNode = lilv_new_uri (host->world, uri.c_str());
    host->lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host->world), uriNode);
    lilv_node_free (uriNode);
    // Returning here destroys host, and the destructor frees the world.
    if (host->lilvPlugin == nullptr)
        return nullptr;

    auto& f = *(host->features = std::make_unique<Features>());
    f.mapFeature = {host.get(), &LilvHost::mapUri};
    f.unmapFeature = {host.get(), &LilvHost::unmapUri};
    f.maxBlock = maximumBlock;
    f.nominalBlock = maximumBlock;
    const auto intType = host->map (LV2_ATOM__Int);
    // The options array ends with an all-zero entry, and each value points at an int inside f,
    // whose address does not move.
    f.options = {
        {LV2_OPTIONS_INSTANCE, 0, host->map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &f.maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, host->map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
         &f.nominalBlock},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    f.map.data = &f.mapFeature;
    f.unmap.data = &f.unmapFeature;
    f.opts.data = f.options.data();
    f.list[0] = &f.map;
    f.list[1] = &f.unmap;
    f.list[2] = &f.opts;
    f.list[3] = &f.bounded;
    f.list[4] = nullptr;

    // On failure lilvInstance stays null, so the destructor only frees the world.
    host->lilvInstance = lilv_plugin_instantiate (host->lilvPlugin, rate, f.list);
    if (host->lilvInstance == nullptr)
        return nullptr;

    auto* w = host->world;
    auto* inputClass = lilv_new_uri (w, LILV_URI_INPUT_PORT);
    auto* controlClass = lilv_new_uri (w, LILV_URI_CONTROL_PORT);
    auto* audioClass = lilv_new_uri (w, LILV_URI_AUDIO_PORT);
    auto* atomClass = lilv_new_uri (w, LV2_ATOM__AtomPort);
    auto* optional = lilv_new_uri (w, LV2_CORE__connectionOptional);
    auto* sideChain = lilv_new_uri (w, LV2_CORE_PREFIX "isSideChain");
    const auto count = lilv_plugin_get_num_ports (host->lilvPlugin);
    std::vector<float> mins (count), maxs (count), defs (count);
    // A port with no default, minimum or maximum is reported as NaN in these arrays.
    lilv_plugin_get_port_ranges_float (host->lilvPlugin, mins.data(), maxs.data(), defs.data());
    // Both vectors are indexed by port number, with unused entries for other kinds. They must not
    // be resized afterwards, because the instance holds pointers into them.
    host->controls.assign (count, 0.0f);
    host->audio.assign (count, {});
    // One 64 KiB buffer serves every atom port; run rebuilds its contents each block.
    host->midiBuffer.assign (65536, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (host->lilvPlugin, i);
        PortInfo p;
        p.symbol = lilv_node_as_string (lilv_port_get_symbol (host->lilvPlugin, port));
        auto* name = lilv_port_get_name (host->lilvPlugin, port);
        p.name = lilv_node_as_string (name);
        lilv_node_free (name);
        p.input = lilv_port_is_a (host->lilvPlugin, port, inputClass);
        p.control = lilv_port_is_a (host->lilvPlugin, port, controlClass);
        p.audio = lilv_port_is_a (host->lilvPlugin, port, audioClass);
        p.atom = lilv_port_is_a (host->lilvPlugin, port, atomClass);
        p.optional = lilv_port_has_property (host->lilvPlugin, port, optional);
        p.sideChain = lilv_port_has_property (host->lilvPlugin, port, sideChain);
        p.minimum = mins[i];
        p.maximum = maxs[i];
        p.defaultValue = defs[i];
        host->info.push_back (p);

        if (p.control)
        {
            // A control without a default starts at 0 rather than NaN.
            host->controls[i] = std::isnan (p.defaultValue) ? 0.0f : p.defaultValue;
            lilv_instance_connect_port (host->lilvInstance, i, &host->controls[i]);
        }
        else if (p.audio)
        {
            // Audio buffers hold maximumBlock samples, so every run count must stay within that.
            host->audio[i].assign ((size_t) maximumBlock, 0.0f);
            lilv_instance_connect_port (host->lilvInstance, i, host->audio[i].data());
        }
        else if (p.atom)
            lilv_instance_connect_port (host->lilvInstance, i, host->midiBuffer.data());
        else
            lilv_instance_connect_port (host->lilvInstance, i, nullptr);
    }
    for (auto* node : {inputClass, controlClass, audioClass, atomClass, optional, sideChain})
        lilv_node_free (node);

    // Activation comes only after every port is connected.
    lilv_instance_activate (host->lilvInstance);
    return host;
}

LilvHost::~LilvHost()
{
    // The instance is deactivated and freed before the world, since the plug-in's description
    // belongs to the world.
    if (lilvInstance != nullptr)
    {
        lilv_instance_deactivate (lilvInstance);
        lilv_instance_free (lilvInstance);
    }
    if (world != nullptr)
        lilv_world_free (world);
}

std::string LilvHost::pluginClass() const
{
    const auto* c = lilv_plugin_get_class (lilvPlugin);
    return lilv_node_as_uri (lilv_plugin_class_get_uri (c));
}

// Linear search over ports in index order; -1 when no port has the symbol.
int LilvHost::indexOf (const std::string& symbol) const
{
    for (size_t i = 0; i < info.size(); ++i)
        if (info[i].symbol == symbol)
            return (int) i;
    return -1;
}

void LilvHost::setControl (const std::string& symbol, float value)
{
    // An unknown symbol is ignored.
    if (const int i = indexOf (symbol); i >= 0)
        controls[(size_t) i] = value;
}

float LilvHost::control (const std::string& symbol) const
{
    const int i = indexOf (symbol);
    // An unknown symbol reads as NaN, which compares unequal to any value.
    return i >= 0 ? controls[(size_t) i] : std::nanf ("");
}

// Disconnects every audio port, input or output, whose symbol contains "right"; run skips the same
// ports while mono is set.
void LilvHost::connectMono()
{
    mono = true;
    for (size_t i = 0; i < info.size(); ++i)
        if (info[i].audio && info[i].symbol.find ("right") != std::string::npos)
            lilv_instance_connect_port (lilvInstance, (uint32_t) i, nullptr);
}

void LilvHost::disconnectKey()
{
    keyConnected = false;
    for (size_t i = 0; i < info.size(); ++i)
        if (info[i].audio && info[i].sideChain)
            lilv_instance_connect_port (lilvInstance, (uint32_t) i, nullptr);
}

void LilvHost::run (float* left, float* right, int count,
                    const std::vector<std::pair<int, std::vector<unsigned char>>>& midi, const float* keyLeft,
                    const float* keyRight)
{
    // Walks ports in index order: the first non-key audio input receives left and later ones
    // right, while outputs are collected in order into outIndex.
    int inputs = 0, outputs = 0, keys = 0;
    std::vector<size_t> outIndex;
    for (size_t i = 0; i < info.size(); ++i)
    {
        if (info[i].audio && info[i].sideChain)
        {
            // The first key port takes keyLeft and later ones keyRight, falling back to keyLeft
            // for a mono key. keys advances even when the key is disconnected, so the choice does
            // not depend on keyConnected.
            const float* key = keys++ == 0 || keyRight == nullptr ? keyLeft : keyRight;
            if (!keyConnected)
                continue;
            if (key != nullptr)
                std::memcpy (audio[i].data(), key, sizeof (float) * (size_t) count);
            else
                std::fill_n (audio[i].data(), count, 0.0f);
            continue;
        }
        // Non-audio ports and, in mono, the disconnected right ports are skipped.
        if (!info[i].audio || (mono && info[i].symbol.find ("right") != std::string::npos))
            continue;
        if (info[i].input)
            std::memcpy (audio[i].data(), inputs++ == 0 ? left : right, sizeof (float) * (size_t) count);
        else
            outIndex.push_back (i), ++outputs;
    }

    // The MIDI input: an atom sequence of MIDI events.
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (midiBuffer.data());
    sequence->atom.type = map (LV2_ATOM__Sequence);
    // The sequence starts empty each block: its size covers only the body header.
    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    const auto midiType = map (LV2_MIDI__MidiEvent);
    for (const auto& [frame, bytes] : midi)
    {
        // Each event is written straight after the current contents, in the order given.
        LV2_Atom_Event* event = lv2_atom_sequence_end (&sequence->body, sequence->atom.size);
        event->time.frames = frame;
        event->body.type = midiType;
        event->body.size = (uint32_t) bytes.size();
        std::memcpy (LV2_ATOM_BODY (&event->body), bytes.data(), bytes.size());
        // The size grows by the event header plus payload, padded to 8 bytes; for example, a
        // 3-byte controller message with a 16-byte header adds 24.
        sequence->atom.size += (uint32_t) lv2_atom_pad_size (sizeof (LV2_Atom_Event) + bytes.size());
    }

    lilv_instance_run (lilvInstance, (uint32_t) count);

    // The first output goes to left and the second to right; at throws if the plug-in has fewer
    // outputs.
    std::memcpy (left, audio[outIndex.at (0)].data(), sizeof (float) * (size_t) count);
    if (!mono && right != nullptr)
        std::memcpy (right, audio[outIndex.at (1)].data(), sizeof (float) * (size_t) count);
}

std::string LilvHost::saveState()
{
    // Port values go in as floats.
    struct Context
    {
        LilvHost* host;
        unsigned floatType;
        float value;
    } context{this, map (LV2_ATOM__Float), 0.0f};
    // lilv calls this for each port. Only control inputs are saved, and the value is returned
    // through context.value, which stays valid while lilv reads it.
    auto get = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void*
    {
        auto* c = static_cast<Context*> (user);
        for (const auto& p : c->host->ports())
            if (p.symbol == symbol && p.control && p.input)
            {
                c->value = c->host->control (symbol);
                *size = sizeof (float);
                *type = c->floatType;
                return &c->value;
            }
        *size = 0;
        *type = 0;
        return nullptr;
    };
    // No file directories are given, and the flags are 0; the plug-in's own state is gathered
    // through the same feature list.
    auto* state = lilv_state_new_from_instance (lilvPlugin, lilvInstance, &features->mapFeature, nullptr, nullptr,
                                                nullptr, nullptr, get, &context, 0, features->list);
    if (state == nullptr)
        return {};
    // The text is freed with lilv_free once copied; a null result yields an empty string.
    char* text =
        lilv_state_to_string (world, &features->mapFeature, &features->unmapFeature, state, "urn:zq:state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool LilvHost::restoreState (const std::string& text)
{
    // Text that lilv cannot parse gives false and leaves the instance untouched.
    auto* state = lilv_state_new_from_string (world, &features->mapFeature, text.c_str());
    if (state == nullptr)
        return false;
    struct Context
    {
        LilvHost* host;
        unsigned floatType;
    } context{this, map (LV2_ATOM__Float)};
    auto set = [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
    {
        auto* c = static_cast<Context*> (user);
        // Only 4-byte float values are applied; setControl drops symbols this plug-in lacks.
        if (type == c->floatType && size == sizeof (float))
            c->host->setControl (symbol, *static_cast<const float*> (value));
    };
    // Besides calling set for port values, lilv passes the plug-in's own saved state to the
    // instance here.
    lilv_state_restore (state, lilvInstance, set, &context, 0, features->list);
    lilv_state_free (state);
    return true;
}

} // namespace zqtest
