// The exported entry points of the LV2 bundle: the plug-in and its UI.
#include "client/lv2/Lv2Description.h"
#include "client/lv2/Lv2Plugin.h"
#include "client/lv2/Lv2Ui.h"

#include <lv2/state/state.h>

#include <cstring>

using orvane::lv2::Plugin;
using orvane::lv2::Ui;

// Gives the host its single plug-in descriptor at index 0, and nullptr for any higher index, which
// ends the host's enumeration. Each callback casts the handle back to the Plugin that instantiate
// returned, and cleanup deletes it.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // A function-local static, so the returned pointer stays valid while the library is loaded;
    // the fields follow LV2_Descriptor's order: URI, instantiate, connect_port, activate, run,
    // deactivate, cleanup, extension_data.
    static const LV2_Descriptor descriptor{
        JucePlugin_LV2URI,
        [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        { return Plugin::instantiate (rate, features); },
        [] (LV2_Handle h, uint32_t port, void* data) { static_cast<Plugin*> (h)->connect (port, data); },
        [] (LV2_Handle h) { static_cast<Plugin*> (h)->activate(); },
        [] (LV2_Handle h, uint32_t samples) { static_cast<Plugin*> (h)->run (samples); },
        [] (LV2_Handle h) { static_cast<Plugin*> (h)->deactivate(); },
        [] (LV2_Handle h) { delete static_cast<Plugin*> (h); },
        [] (const char* uri) -> const void*
        {
            // Save and restore ignore the flags and features the host passes, forwarding only the
            // store or retrieve function and its handle.
            static const LV2_State_Interface state{
                [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                    const LV2_Feature* const*) { return static_cast<Plugin*> (h)->save (store, handle); },
                [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                    const LV2_Feature* const*) { return static_cast<Plugin*> (h)->restore (retrieve, handle); }};
            // Only the state extension is offered; any other URI gets nullptr.
            return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
        }};
    return index == 0 ? &descriptor : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    // Static, so the UTF-8 pointer stored in the descriptor stays valid after this call returns.
    static const auto uri = orvane::lv2::uiUri (JucePlugin_LV2URI);
    static const LV2UI_Descriptor descriptor{
        uri.toRawUTF8(),
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        { return Ui::instantiate (write, controller, widget, features); },
        [] (LV2UI_Handle h) { delete static_cast<Ui*> (h); },
        [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { static_cast<Ui*> (h)->portEvent (port, size, format, buffer); },
        [] (const char* interfaceUri) -> const void*
        {
            // Whatever Ui::idle returns goes straight back to the host.
            static const LV2UI_Idle_Interface idle{[] (LV2UI_Handle h) { return static_cast<Ui*> (h)->idle(); }};
            // The struct's handle field is null; the lambda treats its first argument as the Ui
            // handle.
            static const LV2UI_Resize resize{nullptr, [] (LV2UI_Feature_Handle h, int width, int height)
                                             { return static_cast<Ui*> (h)->resize (width, height); }};
            // Only the idle and resize interfaces are offered; any other URI gets nullptr.
            if (std::strcmp (interfaceUri, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (interfaceUri, LV2_UI__resize) == 0)
                return &resize;
            return nullptr;
        }};
    // As with the plug-in, only index 0 names a UI.
    return index == 0 ? &descriptor : nullptr;
}
