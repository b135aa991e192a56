// A preset file as the user picks it: checked, and loaded when the check passes.
#include "FuzzSupport.h"
#include "client/hw/processor/HwPresetFile.h"
#include "client/hw/processor/HwProcessor.h"

namespace
{
orvane::hw::Processor& processor()
{
    // Kept for the whole run and never destroyed (see initialiseJuce).
    static auto* p = dynamic_cast<orvane::hw::Processor*> (createPluginFilter());
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zqfuzz::initialiseJuce();
    // The folder and file are made once for the run; each input replaces the file's bytes after
    // grown has expanded them.
    static const juce::TemporaryFile folder;
    static const auto file = [&]
    {
        folder.getFile().createDirectory();
        return folder.getFile().getChildFile ("Fuzz.hwvcapreset");
    }();
    const auto bytes = zqfuzz::grown (data, size);
    if (!file.replaceWithData (bytes.getData(), bytes.getSize()))
        zqfuzz::fail ("the fuzz input could not be written");

    auto& p = processor();
    std::unique_ptr<juce::XmlElement> holder;
    // The check must agree with itself: it passes exactly when it hands back XML and leaves its
    // message empty.
    const auto checked = orvane::hw::PresetFile::check (p.getSpec().product, "DiDed", file, &holder);
    if (checked.ok != (holder != nullptr) || checked.ok != checked.message.isEmpty())
        zqfuzz::fail ("a check outcome that contradicts itself");

    if (checked.ok)
    {
        // A checked file may still be refused on load, but only with the message meant for the
        // user; either way every parameter must stay within 0 to 1.
        const auto loaded = orvane::hw::PresetFile::load (p, file);
        if (!loaded.ok && !loaded.message.endsWith ("so it was not loaded."))
            zqfuzz::fail ("a load refused without the user's message");
        for (auto* parameter : p.getParameters())
            if (const float v = parameter->getValue(); !(v >= 0.0f && v <= 1.0f))
                zqfuzz::fail ("a parameter outside 0 … 1");
    }
    return 0;
}
