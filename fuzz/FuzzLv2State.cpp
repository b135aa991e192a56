// The LV2 state: any text a host hands back under the plug-in's state key, as the entry's restore reads it.
#include "FuzzSupport.h"
#include "client/lv2/Lv2Description.h"
#include "client/lv2/Lv2Plugin.h"

#include <lv2/atom/atom.h>

#include <map>
#include <string>

namespace
{
std::map<std::string, LV2_URID>& urids()
{
    static std::map<std::string, LV2_URID> table;
    return table;
}

LV2_URID map (LV2_URID_Map_Handle, const char* uri)
{
    return urids().emplace (uri, (LV2_URID) urids().size() + 1).first->second;
}

orvane::lv2::Plugin& plugin()
{
    // Kept for the whole run and never destroyed (see initialiseJuce).
    static LV2_URID_Map mapFeature{nullptr, &map};
    static LV2_Feature feature{LV2_URID__map, &mapFeature};
    static const LV2_Feature* features[]{&feature, nullptr};
    static auto* p = orvane::lv2::Plugin::instantiate (48000.0, features);
    return *p;
}

struct Stored
{
    LV2_URID key, type;
    std::string text;
};

const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto* stored = static_cast<Stored*> (handle);
    if (key != stored->key)
        return nullptr;
    *size = stored->text.size() + 1;
    *type = stored->type;
    *flags = LV2_STATE_IS_POD;
    return stored->text.c_str();
}

LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
{
    auto* stored = static_cast<Stored*> (handle);
    stored->key = key;
    stored->type = type;
    stored->text.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0);
    return LV2_STATE_SUCCESS;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zqfuzz::initialiseJuce();
    auto& p = plugin();
    const auto key = map (nullptr, orvane::lv2::stateKey (JucePlugin_LV2URI).toRawUTF8());
    const auto text = map (nullptr, LV2_ATOM__String);

    // The input as the state's text, in JUCE's base64 form around the bytes when it does not look like one.
    Stored input{key, text, std::string (reinterpret_cast<const char*> (data), size)};
    if (input.text.find ('.') == std::string::npos)
        input.text = juce::MemoryBlock (data, size).toBase64Encoding().toStdString();
    p.restore (&retrieve, &input);

    for (auto* parameter : p.getProcessor().getParameters())
        if (const float v = parameter->getValue(); !(v >= 0.0f && v <= 1.0f))
            zqfuzz::fail ("a parameter outside 0 … 1");

    // Whatever was taken is saved as a state that is taken again.
    Stored saved{};
    if (p.save (&store, &saved) != LV2_STATE_SUCCESS || saved.key != key)
        zqfuzz::fail ("no state saved");
    if (p.restore (&retrieve, &saved) != LV2_STATE_SUCCESS)
        zqfuzz::fail ("a saved state is refused");
    return 0;
}
