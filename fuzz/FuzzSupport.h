#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

/** A size dimension for the text readers: an input that starts with 0xfe, two bytes of count n (little-endian)
    and a split byte k stands for its first k bytes after those four (k modulo what is left, plus one) followed by
    the rest repeated n times, up to just past the readers' 1 MiB cap. A few bytes thus make an element with
    thousands of attributes or children; any other input is itself. */
inline juce::MemoryBlock grown (const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xfe)
        return juce::MemoryBlock (data, size);
    const size_t count = (size_t) data[1] | ((size_t) data[2] << 8);
    const size_t rest = size - 4;
    const size_t split = (size_t) data[3] % (rest + 1);
    constexpr size_t limit = 1024 * 1024 + 64;
    const auto* unit = data + 4 + split;
    const size_t unitSize = rest - split;
    const size_t copies = unitSize > 0 ? std::min (count, (limit - split) / unitSize) : 0;
    // Sized once: appending piece by piece would copy the whole block again for every piece.
    juce::MemoryBlock out (split + copies * unitSize);
    if (out.isEmpty())
        return out; // an empty block has no data to copy into
    auto* to = static_cast<uint8_t*> (out.getData());
    std::memcpy (to, data + 4, split);
    for (size_t i = 0; i < copies; ++i)
        std::memcpy (to + split + i * unitSize, unit, unitSize);
    return out;
}

/** A broken promise of the code under test: report it as a finding. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz finding: %s\n", what);
    std::abort();
}

} // namespace zqfuzz
