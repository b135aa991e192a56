// Files and blobs made to hurt: too deep to parse, sections given twice, names in the wrong case, values that
// are not numbers, numbers far out of range. Fixtures live in tests/fixtures/hostile (they also seed the fuzzers).
#include "client/hw/face/HwFace.h"
#include "client/hw/processor/HwOutsideText.h"
#include "client/hw/processor/HwPresetFile.h"
#include "client/hw/processor/HwProcessor.h"
#include "client/hw/face/HwTheme.h"
#include "support/ProcessorFixture.h"
#include "support/HostileShapes.h"
#include "support/StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using orvane::hw::Processor;

const juce::File fixtures = juce::File (ZQ_SOURCE_DIR).getChildFile ("tests/fixtures/hostile");

juce::String deepXml (const juce::String& root, int levels, const juce::String& rootAttributes = {})
{
    return "<" + root + rootAttributes + ">" + juce::String::repeatedString ("<a>", levels) +
           juce::String::repeatedString ("</a>", levels) + "</" + root + ">";
}

juce::MemoryBlock wrap (const juce::String& xmlText)
{
    return zqtest::stateBlobOf (juce::MemoryBlock (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8()));
}

juce::MemoryBlock blobOf (Processor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    return Processor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

int childrenNamed (const juce::XmlElement& xml, const juce::String& tag)
{
    int n = 0;
    for (auto* child : xml.getChildIterator())
        n += child->getTagName() == tag ? 1 : 0;
    return n;
}

float realOf (Processor& p, const char* id)
{
    auto* parameter = p.parameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

bool atDefault (Processor& p, const char* id)
{
    return p.parameter (id)->getValue() == p.parameter (id)->getDefaultValue();
}
} // namespace

//==============================================================================
TEST (OutsideText, NestingIsCountedBeforeAnythingIsParsed)
{
    using orvane::hw::OutsideText;
    struct Case
    {
        const char* name;
        juce::String text;
        bool within;
    };
    const Case cases[] = {
        {"64 elements", deepXml ("r", 63), true},
        {"65 elements", deepXml ("r", 64), false},
        {"40 000 elements", deepXml ("r", 40000), false},
        {"empty elements do not nest", "<r>" + juce::String::repeatedString ("<a/><b x='>'/>", 1000) + "</r>", true},
        {"tags in comments, CDATA and quotes do not count",
         "<r><!--" + juce::String::repeatedString ("<a>", 100) + "--><![CDATA[" +
             juce::String::repeatedString ("<a>", 100) + "]]><p v=\"" + juce::String::repeatedString ("&lt;a>", 100) +
             "\"/></r>",
         true},
        {"unclosed tags all count", "<r>" + juce::String::repeatedString ("<a ", 100), false},
        {"a quote where no value starts hides nothing", "<r '>" + juce::String::repeatedString ("<a>", 100) + "'>",
         false},
        {"nor does a value without quotes", "<r x=y>" + juce::String::repeatedString ("<a x=\"'\">", 100), false},
        {"a document type", "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r>&a;</r>", false},
        {"an instruction inside the root (found by fuzzing: the reader never returned)", "<iD>\n<?x=F\"?>e=g", false},
        {"an attribute value holding '<' (found by fuzzing: after a name without '=' the reader reads the quote as "
         "text, and looped forever on the instruction it seemed to hide)",
         "<r p<a id=\"<??>x\">", false},
        {"nor can such a quote hide elements from the count",
         "<r p<a id=\"" + juce::String::repeatedString ("<a>", 100) + "\">", false},
        {"the declaration before the root", "<?xml version=\"1.0\"?>\n<r><a/></r>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ (OutsideText::xmlNestingWithin (c.text), c.within) << c.name;

    EXPECT_TRUE (OutsideText::jsonNestingWithin (juce::String::repeatedString ("[", 64) +
                                                 juce::String::repeatedString ("]", 64)));
    EXPECT_FALSE (OutsideText::jsonNestingWithin (juce::String::repeatedString ("[", 100000)));
    EXPECT_TRUE (OutsideText::jsonNestingWithin ("{\"a\": \"" + juce::String::repeatedString ("[", 1000) + "\"}"));

    // JUCE's JSON reader takes whatever follows a minus sign as a digit, so a text ending in one is read past
    // its end; such text is refused before the reader sees it.
    const std::pair<juce::String, bool> json[] = {
        {"[-5, - 5, 1e-3, \"-\", \"a-\"]", true},
        {"[-", false},
        {"[\n- ", false},
        {"{\"a\": -}", false},
        {"[1e-]", false},
    };
    for (const auto& [text, readable] : json)
    {
        juce::var result;
        EXPECT_EQ (OutsideText::parseJson (text, result).wasOk(), readable) << text;
    }

    // "&" starts a whole reference or the text is refused (found by fuzzing: JUCE's reader stepped past the end
    // of text that stopped inside "&#x").
    const std::pair<juce::String, bool> references[] = {
        {"<r a=\"&amp;&lt;&#38;&#x26;\">x &gt; y</r>", true},
        {"<r><!-- & --><![CDATA[ & ]]></r>", true},
        {"<r>&</r>", false},
        {"<r>&amp</r>", false},
        {"<r>&#x", false},
        {"<r>&#", false},
        {"<r>&#;</r>", false},
        {"<r>&#x123456789;</r>", false},
        {"<r a='&'/>", false},
    };
    for (const auto& [text, wellFormed] : references)
        EXPECT_EQ (OutsideText::xmlReferencesWellFormed (text), wellFormed) << text;

    // Text must be UTF-8 in its one canonical form, read up to its first null.
    const std::pair<std::string, std::optional<juce::String>> utf8[] = {
        {"abc", juce::String ("abc")},
        {"\xc3\xa9t\xc3\xa9", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9")},
        {"\xf0\x9f\x8e\x9b", juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b")},
        {std::string ("ab\0\xff", 4), juce::String ("ab")},
        {"\xc1\xb2", {}},         // overlong "r"
        {"\xe0\x80\xaf", {}},     // overlong "/"
        {"\xed\xa0\x80", {}},     // a surrogate
        {"\xf4\x90\x80\x80", {}}, // above U+10FFFF
        {"\xe2\x82", {}},         // cut short
        {"\x80", {}},             // a lone continuation byte
    };
    for (const auto& [bytes, text] : utf8)
        EXPECT_EQ (OutsideText::fromStrictUtf8 (bytes.data(), bytes.size()), text)
            << juce::String::toHexString (bytes.data(), (int) bytes.size());

    struct Number
    {
        juce::var stored;
        std::optional<double> read;
    };
    const Number numbers[] = {
        {"-40", -40.0},
        {" 2.5e1 ", 25.0},
        {"+4", 4.0},
        {"", {}},
        {"abc", {}},
        {"1-2", {}},
        {"nan", {}},
        {"inf", {}},
        {"1e999", {}},
        {"--1", {}},
        {"1e99999999999", {}},
        {"1234567890123456789012", {}},
        {"0x10", {}},
        {3, 3.0},
        {std::numeric_limits<double>::infinity(), {}},
        {juce::var(), {}},
    };
    for (const auto& n : numbers)
        EXPECT_EQ (OutsideText::number (n.stored), n.read) << n.stored.toString();
}

//==============================================================================
TEST (HostilePresetFiles, AreRefusedWithTheirMessageOrLoadOnlyWhatIsExact)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto deep = folder.getChildFile ("deep.hwvcapreset");
    ASSERT_TRUE (deep.replaceWithText (deepXml ("DiDed", 40000, R"( program="0" product="DiDed" presetFormat="1")")));

    struct Case
    {
        juce::File file;
        const char* message; // after the quoted file name; empty when the file loads
        float threshold = 0.0f;
    };
    const Case cases[] = {
        {deep, " is damaged or incomplete, so it was not loaded."},
        {fixtures.getChildFile ("presets/entity.hwvcapreset"), " is damaged or incomplete, so it was not loaded."},
        {fixtures.getChildFile ("presets/instruction-in-root.hwvcapreset"),
         " is damaged or incomplete, so it was not loaded."},
        {fixtures.getChildFile ("presets/fuzzed-reference-cut-by-null.hwvcapreset"),
         " is damaged or incomplete, so it was not loaded."},
        {fixtures.getChildFile ("presets/mixed-case-root.hwvcapreset"),
         " is not a ZQ-T42 preset, so it was not loaded."},
        {fixtures.getChildFile ("presets/lower-case-param.hwvcapreset"),
         " has no ZQ-T42 settings in it, so it was not loaded."},
        {fixtures.getChildFile ("presets/mixed-case-id.hwvcapreset"),
         " has no ZQ-T42 settings in it, so it was not loaded."},
        {fixtures.getChildFile ("presets/text-value.hwvcapreset"),
         " has a setting that is not a number, so it was not loaded."},
        {fixtures.getChildFile ("presets/dash-value.hwvcapreset"),
         " has a setting that is not a number, so it was not loaded."},
        {fixtures.getChildFile ("presets/format-with-text.hwvcapreset"),
         " was saved by a newer version of ZQ-T42, so it was not loaded."},
        {fixtures.getChildFile ("presets/long-exponent.hwvcapreset"),
         " has a setting that is not a number, so it was not loaded."},
        {fixtures.getChildFile ("presets/duplicate-param.hwvcapreset"), "", -40.0f}, // the first one counts
        {fixtures.getChildFile ("presets/spaced-values.hwvcapreset"), "", -40.0f},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.file.existsAsFile()) << c.file.getFullPathName();
        auto processor = zqtest::makeProcessor();
        zqtest::turn (*processor, "mix", 0.5f);
        const auto before = blobOf (*processor);

        const auto outcome = orvane::hw::PresetFile::load (*processor, c.file);
        const juce::String expected (c.message);
        EXPECT_EQ (outcome.ok, expected.isEmpty()) << c.file.getFileName();
        if (expected.isNotEmpty())
        {
            EXPECT_EQ (outcome.message, "\"" + c.file.getFileName() + "\"" + expected);
            EXPECT_EQ (blobOf (*processor), before) << c.file.getFileName();
        }
        else
            EXPECT_FLOAT_EQ (realOf (*processor, "threshold"), c.threshold) << c.file.getFileName();
    }
}

//==============================================================================
TEST (HostileBlobs, AreIgnoredWholeOrRestoredWithOneCopyOfEachSection)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool ignored;
        std::function<void (Processor&)> expect;
    };
    auto fixture = [] (const char* name)
    {
        juce::MemoryBlock bytes; // as they are: JUCE's text decoding would already mend some faults
        fixtures.getChildFile (juce::String ("blobs/") + name).loadFileAsData (bytes);
        return zqtest::stateBlobOf (bytes);
    };

    const std::vector<Case> cases{
        {"40 000 nested elements", wrap (deepXml ("DiDed", 40000)), true, {}},
        {"65 nested elements", wrap (deepXml ("DiDed", 64)), true, {}},
        {"a document type", fixture ("entity.xml"), true, {}},
        {"an instruction inside the root", fixture ("instruction-in-root.xml"), true, {}},
        {"found by fuzzing: an instruction behind a quote the reader takes for text",
         fixture ("fuzzed-instruction-behind-quote.xml"),
         true,
         {}},
        {"root attributes not ours, and an exponent too long to read",
         fixture ("root-attributes-and-long-exponent.xml"), false,
         [] (Processor& p)
         {
             EXPECT_FLOAT_EQ (realOf (p, "threshold"), -40.0f);
             EXPECT_TRUE (atDefault (p, "mix"));
             EXPECT_EQ (p.getCurrentProgram(), 0);
         }},
        {"root in other case", fixture ("mixed-case-root.xml"), true, {}},
        {"two COMPARE sections: the last one, as saved after the stale one", fixture ("two-compare.xml"), false,
         [] (Processor& p)
         {
             EXPECT_EQ (p.getCompareSlot(), Processor::B);
             EXPECT_EQ (p.getOtherSlot().tag, "user:Fresh");
             EXPECT_FLOAT_EQ (p.getOtherSlot().values[(size_t) p.parameter ("mix")->getParameterIndex()], 0.9f);
         }},
        {"two HW_VIEW sections", fixture ("two-views.xml"), false,
         [] (Processor& p) { EXPECT_EQ ((int) p.getViewProperty ("meter", -1), 2); }},
        {"two MIDI_MAPPINGS sections", fixture ("two-mappings.xml"), false,
         [] (Processor& p)
         {
             auto& midi = p.getMidiLearn();
             EXPECT_EQ (midi.parameterFor (1, 1), nullptr);
             EXPECT_EQ (midi.parameterFor (1, 2), p.parameter ("threshold"));
             EXPECT_EQ (midi.parameterFor (1, 3), p.parameter ("threshold"));
             EXPECT_EQ (midi.getMappings().size(), 2u); // "x" is no controller
         }},
        {"junk inside the mappings does not travel on", fixture ("junk-in-mappings.xml"), false,
         [] (Processor& p)
         {
             EXPECT_EQ (p.getMidiLearn().parameterFor (1, 7), p.parameter ("mix"));
             EXPECT_EQ (p.getMidiLearn().getMappings().size(), 1u);
             EXPECT_TRUE (atDefault (p, "threshold"));
             const auto xml = xmlOf (blobOf (p));
             const auto* mappings = xml->getChildByName ("MIDI_MAPPINGS");
             ASSERT_NE (mappings, nullptr);
             EXPECT_EQ (mappings->getNumAttributes(), 0);
             ASSERT_EQ (mappings->getNumChildElements(), 1);
             EXPECT_EQ (mappings->getFirstChildElement()->getNumAttributes(), 3);
         }},
        {"a name in an overlong UTF-8 form, which JUCE would write back cut short",
         fixture ("overlong-utf8-name.xml"),
         true,
         {}},
        {"found by fuzzing: the same inside stray sections", fixture ("fuzzed-overlong-utf8.xml"), true, {}},
        {"a parameter twice: the first, which the tree binds", fixture ("duplicate-param.xml"), false,
         [] (Processor& p) { EXPECT_FLOAT_EQ (realOf (p, "threshold"), -40.0f); }},
        {"attributes written twice: the first, as every lookup reads it", fixture ("duplicate-attributes.xml"), false,
         [] (Processor& p)
         {
             EXPECT_FLOAT_EQ (realOf (p, "threshold"), -40.0f);
             EXPECT_TRUE (atDefault (p, "outputGain"));
             EXPECT_FLOAT_EQ (realOf (p, "mix"), 30.0f); // and its other attributes are not kept
             EXPECT_EQ (p.getCurrentProgram(), 0);
             EXPECT_EQ ((int) p.getViewProperty ("meter", -1), 2);
         }},
        {"found by fuzzing: a value written twice, in text cut short",
         fixture ("fuzzed-duplicate-attribute.xml"),
         true,
         {}},
        {"cut short after a whole section", wrap ("<DiDed><PARAM id=\"threshold\" value=\"-40\"/>"), true, {}},
        {"values that are not numbers take their defaults", fixture ("non-numeric.xml"), false,
         [] (Processor& p)
         {
             for (const auto* id : {"threshold", "compression", "mix", "scHighpass"})
                 EXPECT_TRUE (atDefault (p, id)) << id;
             EXPECT_FLOAT_EQ (realOf (p, "outputGain"), 5.0f);
             EXPECT_EQ (p.getCurrentProgram(), 0);
             EXPECT_EQ (p.presetDisplayName(), "Odd");
             const auto other = p.getOtherSlot();
             for (const auto* id : {"mix", "outputGain"})
                 EXPECT_EQ (other.values[(size_t) p.parameter (id)->getParameterIndex()],
                            p.parameter (id)->getDefaultValue())
                     << id;
         }},
        {"attributes a value tree would decode as binary of any size are not ours", fixture ("binary-attributes.xml"),
         false,
         [] (Processor& p)
         {
             EXPECT_FLOAT_EQ (realOf (p, "threshold"), -40.0f);
             EXPECT_TRUE (atDefault (p, "mix"));
             EXPECT_EQ ((int) p.getViewProperty ("meter", -1), 2);
             EXPECT_FALSE (p.getViewState().hasProperty ("zoom"));
             EXPECT_FALSE (xmlOf (blobOf (p))->toString().contains ("base64:"));
         }},
        {"found by fuzzing: a length of 2^64 bytes in such an attribute", fixture ("fuzzed-base64-length.xml"), false,
         [] (Processor& p)
         {
             EXPECT_TRUE (atDefault (p, "mix"));
             EXPECT_FALSE (xmlOf (blobOf (p))->toString().contains ("base64:"));
         }},
        {"sections in other case are not ours", fixture ("lower-case-sections.xml"), false,
         [] (Processor& p)
         {
             EXPECT_TRUE (atDefault (p, "threshold"));
             EXPECT_EQ (p.getCompareSlot(), Processor::A);
             EXPECT_TRUE (p.getOtherSlot().isEmpty());
             EXPECT_FALSE (p.getViewState().hasProperty ("meter"));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = zqtest::makeProcessor();
        zqtest::turn (*p, "threshold", 0.9f);
        p->setViewProperty ("meter", 1);
        const auto before = blobOf (*p);

        p->setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        const auto after = blobOf (*p);
        if (c.ignored)
        {
            EXPECT_EQ (after, before);
            continue;
        }
        c.expect (*p);

        // What is saved holds each section once, never the stale copy, and comes back exactly.
        const auto xml = xmlOf (after);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "DiDed");
        for (const auto* section : {"COMPARE", "HW_VIEW"})
            EXPECT_EQ (childrenNamed (*xml, section), 1) << section;
        EXPECT_LE (childrenNamed (*xml, "MIDI_MAPPINGS"), 1);
        EXPECT_EQ (childrenNamed (*xml, "PARAM"), p->getParameters().size());
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            EXPECT_EQ (param->getNumAttributes(), 2) << param->toString();

        auto again = zqtest::makeProcessor();
        again->setStateInformation (after.getData(), (int) after.getSize());
        EXPECT_EQ (blobOf (*again), after);
        for (auto* parameter : p->getParameters())
            EXPECT_FLOAT_EQ (again->getParameters()[parameter->getParameterIndex()]->getValue(), parameter->getValue())
                << parameter->getName (64);

        // Nor does anything but the parameters reach a preset file.
        const auto preset = p->userPresetXml();
        EXPECT_EQ (childrenNamed (*preset, "PARAM"), preset->getNumChildElements());
    }
}

//==============================================================================
TEST (HostileLayouts, NumbersAreBoundedBeforeTheyBecomeIntsAndDeepTextIsRefused)
{
    using orvane::hw::FaceLayout;
    const juce::StringArray known{"threshold", "bypass"};

    const auto deep = FaceLayout::parse (juce::String::repeatedString ("[", 100000), known, {});
    EXPECT_EQ (deep.errors, juce::StringArray ("controls.json is not a JSON object: nested more than 64 levels deep"));
    EXPECT_TRUE (deep.controls.empty());

    const auto v1 = FaceLayout::parse (R"({"version": 1e300, "art": {"width": 1e308, "height": -1e308, "scale": 1e40},
        "controls": [{"id": "k", "type": "knob", "param": "threshold", "cx": 1e308, "r": 5, "frames": 1e10,
                      "positions": -1e20, "default": 1e300, "angles": [1e300, -1e300]}]})",
                                       known, {});
    ASSERT_EQ (v1.controls.size(), 1u);
    const auto& k = v1.controls[0];
    EXPECT_EQ (v1.version, 65536);
    EXPECT_EQ (k.frames, 65536);
    EXPECT_EQ (k.positions, 2); // two angles given
    EXPECT_EQ (k.defaultIndex, 65536);
    EXPECT_EQ (k.centre.x, 1.0e6f);
    EXPECT_EQ (v1.width, 1.0e6f);
    EXPECT_EQ (k.angles[1], -1.0e6f);

    const auto art =
        FaceLayout::parse (fixtures.getChildFile ("layouts/huge-numbers.json").loadFileAsString(), known, {});
    // Digit runs JUCE's number readers would overflow on (found by fuzzing) never reach them.
    const auto longInteger =
        FaceLayout::parse (fixtures.getChildFile ("layouts/long-integer.json").loadFileAsString(), known, {});
    EXPECT_EQ (longInteger.errors, juce::StringArray ("controls.json is not a JSON object: a number that is malformed "
                                                      "or has more digits than any number can use"));
    const auto longExponent =
        FaceLayout::parse (fixtures.getChildFile ("layouts/long-exponent-in-text.json").loadFileAsString(), known, {});
    ASSERT_EQ (longExponent.controls.size(), 1u);
    EXPECT_EQ (longExponent.scale, 1.0f);
    EXPECT_EQ (longExponent.controls[0].marks.at (0).first, 0.0f);

    ASSERT_EQ (art.controls.size(), 3u);
    EXPECT_EQ (art.scale, 64.0f);
    EXPECT_EQ (art.controls[0].strip.count, 65536);
    EXPECT_EQ (art.width, 1.0e6f);
    EXPECT_EQ (art.controls[0].radius, 1.0e6f);
    EXPECT_EQ (art.controls[0].strip.frameSize, juce::Point<float> (1.0e6f, -1.0e6f));
    EXPECT_EQ (art.controls[1].defaultIndex, -65536);
    EXPECT_EQ (art.controls[2].marks.at (0), std::make_pair (1.0e6f, 1.0e6f));
}

TEST (HostileThemes, SizesStayFiniteAndBoundedAndDeepTextKeepsTheDefaults)
{
    using orvane::hw::Theme;
    const Theme defaults;

    const auto deep =
        Theme::fromJson ("{\"sizes\": {\"fontSize\": 20}, \"x\": " + juce::String::repeatedString ("[", 100000) + "}");
    EXPECT_EQ (deep.fontSize, defaults.fontSize);
    EXPECT_TRUE (deep.warnings.isEmpty());

    const auto theme = Theme::fromJson (fixtures.getChildFile ("themes/huge-sizes.json").loadFileAsString());
    EXPECT_EQ (theme.fontSize, 16384.0f);
    EXPECT_EQ (theme.gutter, 0.0f);
    EXPECT_EQ (theme.corner, defaults.corner);
    EXPECT_EQ (theme.keyHeight, 12.0f);

    const auto longDigits = Theme::fromJson (fixtures.getChildFile ("themes/long-digit-runs.json").loadFileAsString());
    EXPECT_EQ (longDigits.fontSize, defaults.fontSize);
    EXPECT_EQ (longDigits.corner, defaults.corner);

    // Found by fuzzing: not UTF-8, so read as Windows-1252, where the text stops at its null right after "[-".
    const auto minus =
        Theme::fromJson (fixtures.getChildFile ("themes/minus-without-digits-windows-1252.json").loadFileAsString());
    EXPECT_EQ (minus.fontSize, defaults.fontSize);
    EXPECT_TRUE (minus.warnings.isEmpty());
}

//==============================================================================
// Sizes made to keep a host busy or swell its memory: counts past the caps are refused before anything is parsed,
// long names are cut, and what stays within the caps is read whole.
namespace
{
juce::String elementWith (int attributes, const juce::String& tag = "a")
{
    juce::String text = "<" + tag;
    for (int i = 0; i < attributes; ++i)
        text << " x" << i << "=\"1\"";
    return text + "/>";
}
} // namespace

TEST (OutsideText, CountsAreCappedOnTheRawText)
{
    using orvane::hw::OutsideText;
    const auto perElement = OutsideText::maximumAttributes;
    auto children = [] (int n, const juce::String& child)
    { return "<r>" + juce::String::repeatedString (child, n) + "</r>"; };
    auto elementsOfAttributes = [] (int elements, int attributes)
    {
        juce::String text = "<r>";
        for (int i = 0; i < elements; ++i)
            text << elementWith (attributes);
        return text + "</r>";
    };

    struct Case
    {
        const char* name;
        juce::String text;
        bool within;
    };
    const Case cases[] = {
        {"attributes on one element at the cap", elementWith (perElement), true},
        {"one more", elementWith (perElement + 1), false},
        {"children of one element at the cap", children (OutsideText::maximumChildren, "<a/>"), true},
        {"one more", children (OutsideText::maximumChildren + 1, "<a/>"), false},
        {"more nested than flat are counted too", children (OutsideText::maximumChildren + 1, "<a></a>"), false},
        {"elements in all at the cap (the root and two of half the rest each)",
         "<r>" + children (OutsideText::maximumElements / 2 - 1, "<a/>") +
             children (OutsideText::maximumElements / 2 - 2, "<a/>") + "</r>",
         true},
        {"one more",
         "<r>" + children (OutsideText::maximumElements / 2 - 1, "<a/>") +
             children (OutsideText::maximumElements / 2 - 1, "<a/>") + "</r>",
         false},
        {"attributes in all at the cap", elementsOfAttributes (OutsideText::maximumAttributesInAll / perElement, perElement),
         true},
        {"one more",
         elementsOfAttributes (OutsideText::maximumAttributesInAll / perElement, perElement).replace ("<r>",
                                                                                                     "<r z=\"1\">"),
         false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (OutsideText::xmlNestingWithin (c.text), c.within) << c.name;
        EXPECT_EQ (OutsideText::xmlTooLarge (c.text), !c.within) << c.name;
        EXPECT_EQ (OutsideText::parseXml (c.text) != nullptr, c.within) << c.name;
    }
    EXPECT_TRUE (OutsideText::xmlTooLarge ("<r>" + juce::String::repeatedString (" ", OutsideText::maximumTextBytes) +
                                           "</r>"));

    // JSON: members per object or array.
    auto array = [] (int n) { return "[" + juce::String::repeatedString ("0,", n - 1) + "0]"; };
    juce::var parsed;
    EXPECT_TRUE (OutsideText::parseJson (array (OutsideText::maximumMembers), parsed).wasOk());
    EXPECT_FALSE (OutsideText::parseJson (array (OutsideText::maximumMembers + 1), parsed).wasOk());
    EXPECT_FALSE (OutsideText::parseJson ("{\"a\": [1], " + juce::String::repeatedString ("\"k\": 1, ", 5000) + "\"z\": 2}",
                                          parsed)
                      .wasOk());
    EXPECT_TRUE (OutsideText::parseJson ("[\"" + juce::String::repeatedString (",", 10000) + "\"]", parsed).wasOk());

    // After the root: white space and comments only.
    const std::pair<juce::String, bool> endings[] = {
        {"<r><a/></r>\n<!-- saved by hand -->\n", true},
        {"<r/><!-- a --> <!-- b -->", true},
        {"<r><!-- </r> --></r>", true},
        {"<r><a/></r><!-- not closed", false},
        {"<r><a/></r>text", false},
        {"<r><a/></r><r/>", false},
        {"<r><a/></r><?x?>", false},
        {"<r><!-- </r> -->", false},
        {"<r><a/>", false},
    };
    for (const auto& [text, whole] : endings)
        EXPECT_EQ (OutsideText::parseXml (text) != nullptr, whole) << text;

    // Names are cut; text quoted in a message is cut and shows its control characters.
    EXPECT_EQ (OutsideText::cut (juce::String::repeatedString ("n", 5000)).length(), OutsideText::maximumNameLength);
    EXPECT_EQ (OutsideText::cut ("short"), "short");
    EXPECT_EQ (OutsideText::forMessage ("Other\n\x1b[2Jthing\t"), "Other\\n\\x1b[2Jthing\\t");
    EXPECT_EQ (OutsideText::forMessage (juce::String::repeatedString ("x", 100)),
               juce::String::repeatedString ("x", 64) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
}

TEST (HostileBlobs, SizesPastTheCapsAreIgnoredWholeAndLongTextIsCut)
{
    using orvane::hw::OutsideText;
    using zqtest::Shape;
    auto blob = [] (const Shape& shape) { return zqtest::blobOfText (zqtest::documentOf (shape)); };
    auto fixture = [] (const char* name)
    {
        juce::MemoryBlock bytes;
        fixtures.getChildFile (juce::String ("blobs/") + name).loadFileAsData (bytes);
        return zqtest::stateBlobOf (bytes);
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool ignored;
        std::function<void (Processor&)> expect;
    };
    const std::vector<Case> cases{
        // Each of these kept a host's thread busy for seconds to minutes, or its memory growing by gigabytes.
        {"100 000 attributes on the root", blob ({.rootAttributes = 100000}), true, {}},
        {"1 000 000 attributes on the root", blob ({.rootAttributes = 1000000}), true, {}},
        {"a view of 100 000 properties", blob ({.viewProperties = 100000}), true, {}},
        {"670 000 junk parameters", blob ({.junkChildren = 670000}), true, {}},
        {"a name of 16 MB", blob ({.nameLength = 16 * 1024 * 1024}), true, {}},
        {"257 attributes on one element", fixture ("attributes-257.xml"), true, {}},
        {"2049 children of one element", fixture ("children-2049.xml"), true, {}},
        {"a view of 200 properties, some long: the first 128 are kept, texts cut",
         fixture ("view-200-properties.xml"), false,
         [] (Processor& p)
         {
             const auto view = p.getViewState();
             EXPECT_EQ (view.getNumProperties(), orvane::hw::Session::maximumViewProperties);
             EXPECT_TRUE (view.hasProperty ("v0"));
             EXPECT_FALSE (view.hasProperty ("v128"));
             EXPECT_EQ (view.getProperty ("v1").toString().length(), OutsideText::maximumNameLength);
             // A new name past the cap is not stored; a known one still changes.
             p.setViewProperty ("another", 1);
             EXPECT_FALSE (p.getViewState().hasProperty ("another"));
             p.setViewProperty ("v0", 5);
             EXPECT_EQ ((int) p.getViewProperty ("v0", 0), 5);
         }},
        {"2000 junk parameters and 600 mappings, within the caps: the junk goes, the mappings are read",
         blob ({.junkChildren = 2000, .mappings = 600}), false,
         [] (Processor& p)
         {
             EXPECT_FLOAT_EQ (realOf (p, "threshold"), -30.0f);
             EXPECT_EQ (p.getMidiLearn().getMappings().size(), 600u);
             EXPECT_EQ (p.getMidiLearn().parameterFor (16, 127), nullptr);
             EXPECT_EQ (p.getMidiLearn().parameterFor (2, 5), p.parameter ("mix"));
         }},
        {"a name of 500 000 characters is cut, in the blob and the compare slot",
         blob ({.nameLength = 500000}), false,
         [] (Processor& p)
         {
             EXPECT_EQ (p.getUserPresetName(), juce::String::repeatedString ("n", OutsideText::maximumNameLength));
             p.selectCompareSlot (Processor::B);
             EXPECT_EQ (p.getOtherSlot().tag.length(), 5 + OutsideText::maximumNameLength);
             auto blobB = blobOf (p);
             auto again = zqtest::makeProcessor();
             again->setStateInformation (blobB.getData(), (int) blobB.getSize());
             EXPECT_EQ (again->getOtherSlot().tag, p.getOtherSlot().tag);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = zqtest::makeProcessor();
        zqtest::turn (*p, "threshold", 0.9f);
        p->setViewProperty ("meter", 1);
        const auto before = blobOf (*p);
        p->setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        if (c.ignored)
            EXPECT_EQ (blobOf (*p), before);
        else
            c.expect (*p);
    }
}

TEST (HostilePresetFiles, SizesPastTheCapsAndTextFromTheFileInMessages)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    auto write = [&] (const char* name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    };

    struct Case
    {
        juce::File file;
        juce::String message; // after the quoted file name; empty when the file loads
    };
    const juce::String notLoaded (", so it was not loaded.");
    const Case cases[] = {
        {write ("Wide.hwvcapreset", zqtest::documentOf ({.preset = true, .rootAttributes = 85000})),
         " is too large to be a preset" + notLoaded},
        {write ("Crowded.hwvcapreset", zqtest::documentOf ({.preset = true, .junkChildren = 30000})),
         " is too large to be a preset" + notLoaded},
        {fixtures.getChildFile ("presets/attributes-257.hwvcapreset"), " is too large to be a preset" + notLoaded},
        {fixtures.getChildFile ("presets/trailing-comment.hwvcapreset"), ""},
        {fixtures.getChildFile ("presets/text-after-comment.hwvcapreset"), " is damaged or incomplete" + notLoaded},
        {fixtures.getChildFile ("presets/control-characters-in-product-name.hwvcapreset"),
         " is a preset for Other\\n\\x1b[31mUnit\\x07" + juce::String::repeatedString ("X", 48) +
             juce::String::fromUTF8 ("\xe2\x80\xa6") + notLoaded},
        {write ("Long name.hwvcapreset",
                zqtest::documentOf ({.preset = true, .nameLength = 900000})),
         ""},
        {folder.getChildFile ("Folder.hwvcapreset"), " is a folder, not a preset file" + notLoaded},
    };
    ASSERT_TRUE (folder.getChildFile ("Folder.hwvcapreset").createDirectory());

    for (const auto& c : cases)
    {
        auto processor = zqtest::makeProcessor();
        const auto outcome = orvane::hw::PresetFile::load (*processor, c.file);
        EXPECT_EQ (outcome.ok, c.message.isEmpty()) << c.file.getFileName() << ": " << outcome.message;
        if (c.message.isNotEmpty())
            EXPECT_EQ (outcome.message, "\"" + c.file.getFileName() + "\"" + c.message);
        else
            EXPECT_FLOAT_EQ (realOf (*processor, "threshold"), -30.0f) << c.file.getFileName();
    }
}

TEST (HostilePresetFiles, AFileThatCannotBeReadSaysSo)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto file = folder.getChildFile ("Locked.hwvcapreset");
    ASSERT_TRUE (file.replaceWithText (zqtest::documentOf ({.preset = true})));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Checked by a child that gives up root's rights, so the test means the same under any user.
    const auto expected = "\"Locked.hwvcapreset\" could not be read, so it was not loaded.";
    const auto info = zqtest::makeProcessor()->getSpec().product;
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        if (::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
            ::_exit (2);
        const auto outcome = orvane::hw::PresetFile::check (info, "DiDed", file);
        ::_exit (!outcome.ok && outcome.message == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: another message, 2: could not drop root's rights";
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
}
