/*
 * Finds the unit's compiled-in resources by exact file name and decodes images from them; image
 * and imageLoader both go through data.
 */
#include "unit/Unit.h"

#include <DiDedData.h>
#include <juce_graphics/juce_graphics.h>

namespace dided
{

// A linear search over the resource list; byteCount is reset first, so a miss returns null with a
// count of zero.
const char* data (const juce::String& resourceName, int& byteCount)
{
    byteCount = 0;
    for (int i = 0; i < DiDedData::namedResourceListSize; ++i)
    {
        if (resourceName == DiDedData::originalFilenames[i])
            return DiDedData::getNamedResource (DiDedData::namedResourceList[i], byteCount);
    }
    return nullptr;
}

juce::Image image (const juce::String& imageName)
{
    int size = 0;
    if (const auto* bytes = data (imageName, size); bytes != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (bytes, size);
    return {};
}

std::function<juce::Image (const juce::String&)> imageLoader()
{
    return [] (const juce::String& name) { return image (name); };
}

} // namespace dided
