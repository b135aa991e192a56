#pragma once

#include "client/lv2/Lv2Plugin.h"

#include <vector>

/** Connects one control value per parameter port, each at its default, and the enabled port switched on. */
inline void connectDefaultControls (orvane::lv2::Plugin& plugin, std::vector<float>& controls)
{
    const auto& layout = plugin.getLayout();
    controls.assign (layout.enabledPort() + 1, 0.0f);
    for (uint32_t i = 0; i < layout.enabledPort(); ++i)
        controls[i] = layout.controls[i].defaultValue;
    controls[layout.enabledPort()] = 1.0f;
    for (uint32_t i = 0; i < controls.size(); ++i)
        plugin.connect (i, &controls[i]);
}
