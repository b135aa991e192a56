#pragma once

#include "update/Manifest.h"

#include <optional>

namespace orvane::update
{

/** Whether a verified list offers this installation something. */
struct Verdict
{
    enum class Kind
    {
        upToDate = 0,
        updateAvailable = 1,
        unknownProduct = 2,
        noInstaller = 3,  // newer, but nothing for this platform
        needsNewerOs = 4, // newer, but not for this system
    };

    Kind kind = Kind::unknownProduct;
    Version current;
    Release release;     // filled when the list names the product
    Installer installer; // filled when the newer release has an installer for the platform
};

/** A listed release that is not newer than current counts as up to date; an unknown system version (os empty)
    never blocks an update. */
Verdict evaluate (const Manifest& manifest, const juce::String& productKey, const Version& current,
                  const juce::String& platformKey, const std::optional<Version>& os);

} // namespace orvane::update
