#pragma once

#include "client/lv2/Lv2Plugin.h"

#include <vector>

/** Connects one control value per parameter port (indexed by port), each at its default, and the enabled port
    switched on. */
inline void connectDefaultControls (orvane::lv2::Plugin& plugin, std::vector<float>& controls)
{
    const auto& layout = plugin.getLayout();
    controls.assign (layout.portCount(), 0.0f);
    for (const auto& control : layout.controls)
        controls[control.index] = control.defaultValue;
    controls[layout.enabledPort()] = 1.0f;
    for (const auto port : layout.parameterPorts)
        plugin.connect (port, &controls[port]);
}
