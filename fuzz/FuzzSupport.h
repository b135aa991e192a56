#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zqfuzz
{

/** JUCE up once for the whole run, as a host or the tool would have it. */
inline void initialiseJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** The input as text, the way a file or a host hands it over (any bytes, not necessarily valid UTF-8). */
inline juce::String textOf (const uint8_t* data, size_t size)
{
    juce::MemoryBlock bytes (data, size);
    return bytes.toString();
}

/** A broken promise of the code under test: report it as a finding. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz finding: %s\n", what);
    std::abort();
}

} // namespace zqfuzz
