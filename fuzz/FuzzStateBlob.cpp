// The host state blob: any bytes a host may hand to setStateInformation. Text that does not start with the
// binary wrapper's tag is wrapped first, so the XML inside gets most of the attention.
#include "FuzzSupport.h"
#include "client/hw/processor/HwProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
orvane::hw::Processor& processor()
{
    // Kept for the whole run and never destroyed (see initialiseJuce).
    static auto* p = dynamic_cast<orvane::hw::Processor*> (createPluginFilter());
    return *p;
}

/** The state's XML text without its PARAM children (their real values may round on the way back). */
juce::String withoutParams (const juce::MemoryBlock& blob)
{
    auto xml = orvane::hw::Processor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
    {
        if (blob.getSize() > 8)
            std::fprintf (stderr, "%.*s\n", (int) blob.getSize() - 8, static_cast<const char*> (blob.getData()) + 8);
        zqfuzz::fail ("a saved state that does not read back");
    }
    xml->deleteAllChildElementsWithTagName ("PARAM");
    return xml->toString();
}

juce::MemoryBlock stateOf (orvane::hw::Processor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zqfuzz::initialiseJuce();
    auto& p = processor();
    static const auto baseline = stateOf (p);
    p.setStateInformation (baseline.getData(), (int) baseline.getSize());

    juce::MemoryBlock blob;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
        blob.append (data, size);
    else
    {
        const auto text = zqfuzz::grown (data, size);
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getSize());
        out.write (text.getData(), text.getSize());
        out.writeByte (0);
    }
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    for (auto* parameter : p.getParameters())
        if (const float v = parameter->getValue(); !(v >= 0.0f && v <= 1.0f))
            zqfuzz::fail ("a parameter outside 0 … 1");
    for (const float v : p.getOtherSlot().values)
        if (!(v >= 0.0f && v <= 1.0f))
            zqfuzz::fail ("a compare value outside 0 … 1");
    if (p.getCurrentProgram() < 0 || p.getCurrentProgram() >= p.getNumPrograms())
        zqfuzz::fail ("a program out of range");

    // Whatever was accepted is saved whole and comes back: every section exactly, every parameter to within
    // the rounding of its real-value form.
    const auto saved = stateOf (p);
    std::vector<float> before;
    for (auto* parameter : p.getParameters())
        before.push_back (parameter->getValue());
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < p.getParameters().size(); ++i)
        if (const float after = p.getParameters()[i]->getValue(); std::abs (after - before[(size_t) i]) > 1.0e-5f)
        {
            std::fprintf (stderr, "%s: saved %.9g, restored %.9g\n%s\n", p.getParameters()[i]->getName (64).toRawUTF8(),
                          (double) before[(size_t) i], (double) after,
                          juce::String::createStringFromData (saved.getData(), (int) saved.getSize()).toRawUTF8());
            zqfuzz::fail ("a saved parameter does not restore");
        }
    if (const auto again = withoutParams (stateOf (p)); again != withoutParams (saved))
    {
        std::fprintf (stderr, "saved:\n%s\nrestored:\n%s\n", withoutParams (saved).toRawUTF8(), again.toRawUTF8());
        zqfuzz::fail ("a saved state does not restore to itself");
    }
    return 0;
}
