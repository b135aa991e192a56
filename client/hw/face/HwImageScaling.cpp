/*
 * Shrinks an image by repeated 2 x 2 averaging while it is still at least twice the target in both
 * directions, then finishes with one high-quality resample. The helpers read and write raw 32-bit
 * pixels through BitmapData, which is why the source is brought to ARGB first.
 */
#include "client/hw/face/HwImageScaling.h"

namespace orvane::hw
{

namespace
{
// Each of the four 8-bit channels is averaged on its own, rounded to nearest: channel values 1, 2,
// 2 and 2 sum to 7, and (7 + 2) / 4 gives 2.
juce::uint32 averageOfFour (juce::uint32 a, juce::uint32 b, juce::uint32 c, juce::uint32 d)
{
    juce::uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto sum =
            ((a >> shift) & 0xffu) + ((b >> shift) & 0xffu) + ((c >> shift) & 0xffu) + ((d >> shift) & 0xffu);
        out |= ((sum + 2u) / 4u) << shift;
    }
    return out;
}

// A 2 x 2 box filter: each output pixel is the mean of four source pixels (premultiplied ARGB).
juce::Image halved (const juce::Image& source)
{
    // An odd edge drops its last column or row, but a one-pixel edge stays one pixel; the clamps
    // against maxX and maxY below then reuse the last source pixel.
    const auto w = juce::jmax (1, source.getWidth() / 2);
    const auto h = juce::jmax (1, source.getHeight() / 2);
    juce::Image out (juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    const auto maxX = source.getWidth() - 1;
    const auto maxY = source.getHeight() - 1;
    for (int y = 0; y < h; ++y)
    {
        const auto* row0 = reinterpret_cast<const juce::uint32*> (in.getLinePointer (juce::jmin (2 * y, maxY)));
        const auto* row1 = reinterpret_cast<const juce::uint32*> (in.getLinePointer (juce::jmin (2 * y + 1, maxY)));
        auto* target = reinterpret_cast<juce::uint32*> (dst.getLinePointer (y));
        for (int x = 0; x < w; ++x)
        {
            const auto x0 = juce::jmin (2 * x, maxX);
            const auto x1 = juce::jmin (2 * x + 1, maxX);
            target[x] = averageOfFour (row0[x0], row0[x1], row1[x0], row1[x1]);
        }
    }
    return out;
}
} // namespace

juce::Image smoothlyScaled (const juce::Image& source, int width, int height)
{
    if (!source.isValid() || width <= 0 || height <= 0)
        return {};

    // The halving steps read pixels as 32-bit words, so other formats are converted first.
    auto current = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
    // Halving stops before it would go below the target: 1000 wide to 240 halves to 500, then 250,
    // and the final resample takes 250 to 240.
    while (current.getWidth() >= 2 * width && current.getHeight() >= 2 * height)
        current = halved (current);

    if (current.getWidth() == width && current.getHeight() == height)
        return current == source ? current.createCopy() : current;
    return current.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

} // namespace orvane::hw
