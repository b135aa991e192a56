#pragma once

#include "client/hw/processor/HwUnitSpec.h"

namespace dided
{

/** The description of the VCA compressor unit. */
orvane::hw::UnitSpec makeUnit();

/** Bytes of a compiled-in resource of the unit by its exact file name, or null. */
const char* data (const juce::String& resourceName, int& byteCount);

/** The image decoded from a resource of the unit (through the image cache); null when there is none. */
juce::Image image (const juce::String& imageName);

/** dided::image as the face's image function. */
std::function<juce::Image (const juce::String&)> imageLoader();

} // namespace dided
