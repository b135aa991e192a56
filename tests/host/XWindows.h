#pragma once

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// What the X server itself shows of the windows the plug-in and the Standalone open.
namespace zqtest
{

/** A private connection to the test's X server, closed when done. */
struct XConnection
{
    XConnection()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    XConnection (const XConnection&) = delete;
    XConnection& operator= (const XConnection&) = delete;
    Display* display;
};

/** The shown top-level window with this title, or 0. */
inline Window findShownWindow (Display* display, const char* title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        // JUCE names its windows in UTF-8, which XFetchName does not read.
        XTextProperty name{};
        XWindowAttributes attributes{};
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == title &&
                XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
            XFree (name.value);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

/** What the X server shows of a window, as an RGB image. */
inline juce::Image capture (Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return {};

    auto* shot = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes,
                            ZPixmap);
    if (shot == nullptr)
        return {};

    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return (juce::uint8) (((pixel >> shift) & mask) * 255 / juce::jmax (mask, 1ul));
    };

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel (shot, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour (channel (p, shot->red_mask), channel (p, shot->green_mask),
                                                     channel (p, shot->blue_mask)));
            }
    }
    XDestroyImage (shot);
    return image;
}

/** The shown window deepest inside a window (itself excluded) that is more than a few pixels wide: what a plug-in
    embedded in it shows. Its size, or an empty point. */
inline juce::Point<int> innermostShownSize (Display* display, Window window, int depth = 0, int* deepest = nullptr)
{
    int found = -1;
    if (deepest == nullptr)
        deepest = &found;

    juce::Point<int> size;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return size;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        if (attributes.width > 4 && attributes.height > 4 && depth + 1 > *deepest)
        {
            *deepest = depth + 1;
            size = {attributes.width, attributes.height};
        }
        const auto inner = innermostShownSize (display, children[i], depth + 1, deepest);
        if (!inner.isOrigin())
            size = inner;
    }
    if (children != nullptr)
        XFree (children);
    return size;
}

inline bool isBrushedMetal (juce::Colour c)
{
    const auto spread =
        juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) - juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return c.getBrightness() > 0.55f && spread < 24;
}

/** The longest run of brushed-metal pixels down one column: where the face plate is. */
inline juce::Range<int> longestMetalRun (const juce::Image& image, int x)
{
    juce::Range<int> best, current;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (isBrushedMetal (image.getPixelAt (x, y)))
            current = current.isEmpty() ? juce::Range<int> (y, y + 1) : current.withEnd (y + 1);
        else
            current = {};
        if (current.getLength() > best.getLength())
            best = current;
    }
    return best;
}

} // namespace zqtest
