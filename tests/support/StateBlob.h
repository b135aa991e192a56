#pragma once

#include <juce_core/juce_core.h>

namespace zqtest
{

/** The tag JUCE's copyXmlToBinary starts a state blob with; the text's length follows, then the text and a null. */
constexpr int stateBlobTag = 0x21324356;

/** The binary form a host stores around state text, built by hand so that text JUCE would refuse to parse can be
    wrapped too. */
inline juce::MemoryBlock stateBlobOf (const juce::MemoryBlock& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (stateBlobTag);
    out.writeInt ((int) text.getSize());
    out.write (text.getData(), text.getSize());
    out.writeByte (0);
    out.flush();
    return blob;
}

} // namespace zqtest
