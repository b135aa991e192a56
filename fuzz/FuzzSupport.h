#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

/** libFuzzer's entry point, defined once by each target. */
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace zqfuzz
{

/** JUCE up once for the whole run, as a host or the tool would have it. It is never shut down: libFuzzer
    leaves through exit(), and JUCE's shutdown would then race the static objects of the targets. */
inline void initialiseJuce()
{
    [[maybe_unused]] static auto* juce = new juce::ScopedJuceInitialiser_GUI();
}

/** The input as text, the way JUCE reads a file: UTF-8 when it is valid, UTF-16 after its
    byte-order mark, otherwise Windows-1252. The bytes are copied into a block of their own first, as a file always
    is: the decoder reads UTF-16 in 16-bit units and expects them aligned. */
inline juce::String textOf (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock copy (data, size);
    return juce::String::createStringFromData (copy.getData(), (int) copy.getSize());
}

/** A broken promise of the code under test: report it as a finding. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz finding: %s\n", what);
    std::abort();
}

} // namespace zqfuzz
