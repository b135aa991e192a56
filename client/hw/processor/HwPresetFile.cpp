/*
 * Saves and loads user presets as XML files and turns every refusal into one sentence for the
 * user. save takes the processor's preset XML, stamps the product id, model, format 1 and a preset
 * name taken from the file name, and writes it through a temporary file. check reads the bytes
 * itself, passes them through OutsideText's size, nesting and reference limits, then tests tag,
 * product, format and every PARAM value, and hands the parsed root out only when all of that
 * passes. load runs check, then requires at least one PARAM id the processor knows before giving
 * the element to the processor.
 */
#include "client/hw/processor/HwPresetFile.h"

#include "client/hw/processor/HwOutsideText.h"
#include "client/hw/processor/HwProcessor.h"

#include <cmath>

namespace orvane::hw
{
namespace
{
juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFileName() + "\"";
}

bool isShortAlphanumericExtension (const juce::String& extension)
{
    if (extension.length() < 2 || extension.length() > 16)
        return false;
    // Index 0 is the dot. The check above 127 limits the test to ASCII letters and digits, since
    // isLetterOrDigit also accepts letters of other scripts.
    for (int i = 1; i < extension.length(); ++i)
        if (!juce::CharacterFunctions::isLetterOrDigit (extension[i]) || extension[i] > 127)
            return false;
    return true;
}

/** The "PARAM" children, by exact tag (JUCE's own lookup ignores case), in document order. */
std::vector<const juce::XmlElement*> paramsOf (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> params;
    for (auto* child : root.getChildIterator())
        if (child->getTagName() == "PARAM")
            params.push_back (child);
    return params;
}

} // namespace

juce::File PresetFile::defaultFolder (const ProductInfo& info)
{
    // createLegalFileName on the model keeps characters that are illegal in a file name out of the
    // folder name.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Orvane")
        .getChildFile (juce::File::createLegalFileName (info.model))
        .getChildFile ("Presets");
}

juce::File PresetFile::ensureDefaultFolder (const ProductInfo& info)
{
    const auto folder = defaultFolder (info);
    folder.createDirectory();
    return folder;
}

juce::File PresetFile::withExtension (const ProductInfo& info, const juce::File& file)
{
    // A default-constructed File means nothing was chosen; the empty result lets save report that
    // instead of writing anywhere.
    if (file == juce::File())
        return {};

    const auto extension = file.getFileExtension();
    // A match in any case keeps the file exactly as given, so "Pad.PRESET" is not renamed.
    if (extension.equalsIgnoreCase (info.presetExtension))
        return file;

    auto base = file.getFileName();
    if (isShortAlphanumericExtension (extension))
        base = base.dropLastCharacters (extension.length());
    return file.getParentDirectory().getChildFile (base + info.presetExtension);
}

juce::String PresetFile::suggestedFileName (const juce::String& presetName)
{
    // Only the part after the last " / " is kept, so "Factory / Warm pad" suggests "Warm pad"; a
    // name that is empty after trimming and legalising falls back to "My preset".
    auto name = presetName.contains (" / ") ? presetName.fromLastOccurrenceOf (" / ", false, false) : presetName;
    name = juce::File::createLegalFileName (name.trim());
    return name.isEmpty() ? juce::String ("My preset") : name;
}

PresetFile::Outcome PresetFile::save (Processor& processor, const juce::File& file)
{
    const auto& info = processor.getSpec().product;
    Outcome outcome;
    outcome.file = withExtension (info, file);
    if (outcome.file == juce::File())
    {
        outcome.message = "No file was chosen.";
        return outcome;
    }

    auto xml = processor.userPresetXml();
    if (xml == nullptr)
    {
        outcome.message = "The settings could not be read.";
        return outcome;
    }

    // The stored name comes from the file name after the extension has been fixed, so the preset
    // name and the file on disk agree.
    const auto name = outcome.file.getFileNameWithoutExtension();
    xml->setAttribute ("product", info.id);
    xml->setAttribute ("productName", info.model);
    // check accepts exactly this format number and refuses any other, including a missing one.
    xml->setAttribute ("presetFormat", 1);
    xml->setAttribute ("presetName", name);

    const auto folder = outcome.file.getParentDirectory();
    // Creation is attempted only for a folder that is missing, and its failure stops the save
    // before anything is written.
    if (!folder.isDirectory() && folder.createDirectory().failed())
    {
        outcome.message = "The folder " + folder.getFullPathName() + " could not be created.";
        return outcome;
    }

    // The XML goes to a temporary file beside the target, which replaces the target only after a
    // complete write; when either step fails the target stays as it was.
    juce::TemporaryFile temporary (outcome.file);
    if (!xml->writeTo (temporary.getFile()) || !temporary.overwriteTargetFileWithTemporary())
    {
        outcome.message = "The preset could not be written to " + outcome.file.getFullPathName() +
                          ". Check that the folder is not read-only.";
        return outcome;
    }

    // The processor takes the new name only once the file is safely in place.
    processor.setUserPresetName (name);
    outcome.ok = true;
    return outcome;
}

PresetFile::Outcome PresetFile::check (const ProductInfo& info, const juce::String& expectedTag, const juce::File& file,
                                       std::unique_ptr<juce::XmlElement>* holder)
{
    Outcome outcome;
    outcome.file = file;
    const auto& model = info.model;
    // Each call returns a copy of outcome with ok still false, so every refusal below leaves check
    // at once with its message.
    auto refuse = [&] (const juce::String& text)
    {
        outcome.message = quoted (file) + text;
        return outcome;
    };
    const juce::String notLoaded (", so it was not loaded.");

    if (!file.getFileExtension().equalsIgnoreCase (info.presetExtension))
        return refuse (" is not a " + model + " preset. " + model + " presets end in " + info.presetExtension + ".");
    if (file.isDirectory())
        return refuse (" is a folder, not a preset file" + notLoaded);
    if (!file.existsAsFile())
        return refuse (" could not be found.");

    const auto size = file.getSize();
    if (size < 1)
        return refuse (" is empty" + notLoaded);
    // The size on disk is capped before anything is read, so a huge file is never loaded into
    // memory.
    if (size > maximumBytes)
        return refuse (" is too large to be a preset" + notLoaded);

    // Read through a stream of our own: loadFileAsString gives the same empty text for a file it could not open.
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);
        // Asking for one byte more than the cap and requiring exactly the size seen above refuses
        // a file that changed length between getSize and the read.
        if (in.failedToOpen() || in.readIntoMemoryBlock (bytes, maximumBytes + 1) != (size_t) size)
            return refuse (" could not be read" + notLoaded);
    }
    // The byte count fits in an int because it equals the size, which is at most maximumBytes.
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    // Tested before parsing so that an oversized document is reported as too large rather than as
    // damaged.
    if (OutsideText::xmlTooLarge (text))
        return refuse (" is too large to be a preset" + notLoaded);
    auto root = OutsideText::parseXml (text); // nothing for text cut short or nested too deep to parse safely
    if (root == nullptr)
        return refuse (" is damaged or incomplete" + notLoaded);

    const auto product = root->getStringAttribute ("product");
    // A wrong tag or product id refuses the file. When the product differs and a product name can
    // be found, the message names that product, trimmed and escaped by forMessage; a right product
    // under a wrong tag gets the generic message.
    if (root->getTagName() != expectedTag || product != info.id)
    {
        const auto productName =
            root->hasAttribute ("productName") ? root->getStringAttribute ("productName") : product;
        if (productName.isNotEmpty() && product != info.id)
            return refuse (" is a preset for " + OutsideText::forMessage (productName) + notLoaded);
        return refuse (" is not a " + model + " preset" + notLoaded);
    }

    // A missing or non-numeric format reads as 0 and is refused; "1", "1.0" and "1e0" all pass.
    if (OutsideText::number (root->getStringAttribute ("presetFormat")).value_or (0.0) != 1.0)
        return refuse (" was saved by a newer version of " + model + notLoaded);

    int settings = 0;
    // Every PARAM must carry a numeric value, even one without an id, but only those with a
    // non-empty id count as settings.
    for (const auto* param : paramsOf (*root))
    {
        if (!OutsideText::number (param->getStringAttribute ("value")))
            return refuse (" has a setting that is not a number" + notLoaded);
        if (param->getStringAttribute ("id").isNotEmpty())
            ++settings;
    }
    if (settings < 1)
        return refuse (" has no " + model + " settings in it" + notLoaded);

    // The parsed root is handed out only on success, so a refused file leaves holder untouched.
    if (holder != nullptr)
        *holder = std::move (root);
    outcome.ok = true;
    return outcome;
}

PresetFile::Outcome PresetFile::load (Processor& processor, const juce::File& file)
{
    const auto& info = processor.getSpec().product;
    std::unique_ptr<juce::XmlElement> element;
    auto outcome = check (info, processor.stateType(), file, &element);
    if (!outcome.ok)
        return outcome;

    // check cannot know the processor's parameters, so load needs at least one PARAM id that
    // matches a ParamSpec; once one is found, the || skips the rest of the lookups.
    bool namesAUnitParameter = false;
    for (const auto* param : paramsOf (*element))
        namesAUnitParameter = namesAUnitParameter || processor.paramSpec (param->getStringAttribute ("id")) != nullptr;

    // check has set ok to true; it is cleared so that each early return below reports a failure.
    outcome.ok = false;
    if (!namesAUnitParameter)
    {
        outcome.message = quoted (file) + " has no " + info.model + " settings in it, so it was not loaded.";
        return outcome;
    }

    // The processor gets the file name as the preset name; if it refuses the element, nothing has
    // been applied and the file is reported as not a preset.
    if (!processor.loadUserPresetState (*element, file.getFileNameWithoutExtension()))
    {
        outcome.message = quoted (file) + " is not a " + info.model + " preset, so it was not loaded.";
        return outcome;
    }

    outcome.ok = true;
    return outcome;
}

} // namespace orvane::hw
