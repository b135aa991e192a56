/*
 * Checks how formatValue turns a parameter value into text, and what the unit describes. One test
 * feeds the unit's own parameters through formatValue, covering dial voltages read from a table
 * and extrapolated past it, rounding, negative zero and clamped choices. Another builds ParamSpecs
 * by hand for toggles, minimum texts, dial-only readings and single-choice lists. The last tests
 * check the product fields, parameter order, face bindings and exact-name resource lookups.
 */
#include "unit/Unit.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

using orvane::hw::formatValue;
using orvane::hw::ParamSpec;

namespace
{
// A linear search by id; it throws rather than returning something, so a misspelt id in a case
// fails the test loudly.
const ParamSpec& param (const orvane::hw::UnitSpec& unit, const char* id)
{
    for (const auto& p : unit.params)
        if (p.id == id)
            return p;
    throw std::runtime_error ("no parameter");
}
} // namespace

TEST (FormatValue, PrintsTheUnitsValueTexts)
{
    const auto unit = dided::makeUnit();
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    struct Case
    {
        const char* id;
        float value;
        juce::String text;
    };
    // Threshold prints a dial voltage and its dB value together; the voltage keeps three decimals
    // below 0.1 V and fewer above.
    const Case cases[] = {
        {"threshold", -96.0f, "0.018 V " + dot + " -96.0 dB"}, // three decimals below 0.1 V
        {"threshold", -50.0f, "0.63 V " + dot + " -50.0 dB"},
        {"threshold", -40.0f, "1.7 V " + dot + " -40.0 dB"},
        {"threshold", 0.0f, "140 V " + dot + " 0.0 dB"},         // extrapolated past the table
        {"threshold", -110.0f, "0.004 V " + dot + " -110.0 dB"}, // extrapolated below it
        {"compression", 4.0f, "4.0:1"},                          // no space before ":1"
        {"compression", std::nextafter (2.0f, 0.0f), "2.0:1"},
        {"mix", 100.0f, "100.0 %"},
        {"scHighpass", 20.0f, "20 Hz"},
        {"scHighpass", 20.5f, "21 Hz"},   // halves round away from zero
        {"outputGain", -0.04f, "0.0 dB"}, // never -0.0
        {"outputGain", -0.05f, "-0.1 dB"},
        {"quality", 1.6f, "2x"}, // clamped to the last name
        {"quality", -0.7f, "1x"},
        {"quality", 0.4f, "1x"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatValue (param (unit, c.id), c.value), c.text) << c.id << " at " << c.value;
}

TEST (FormatValue, HandlesTogglesMinTextsAndDialOnly)
{
    ParamSpec toggle;
    toggle.kind = orvane::hw::ParamKind::toggle;
    // A toggle reads On from 0.5 upward and Off below it.
    EXPECT_EQ (formatValue (toggle, 0.5f), "On");
    EXPECT_EQ (formatValue (toggle, 0.49f), "Off");

    ParamSpec gain;
    gain.minValue = -60.0f;
    gain.unit = "dB";
    gain.decimals = 1;
    gain.minText = "-inf";
    // The minimum text appears only at minValue itself; -59.95 still prints as a number, even
    // though it rounds to -60.0.
    EXPECT_EQ (formatValue (gain, -60.0f), "-inf");
    EXPECT_EQ (formatValue (gain, -59.95f), "-60.0 dB");

    ParamSpec dial;
    dial.decimals = 2;
    dial.dialUnit = "V";
    // The dial maps 0 to 0 and 10 to 5 linearly, so 5.0 reads 2.50 in the dial unit with two
    // decimals, and dialOnly drops the plain value.
    dial.dial = {{0.0, 0.0}, {10.0, 5.0}};
    dial.dialOnly = true;
    EXPECT_EQ (formatValue (dial, 5.0f), "2.50 V");

    ParamSpec oneChoice;
    oneChoice.kind = orvane::hw::ParamKind::choice;
    oneChoice.choices = {"only"};
    // With only one choice, any value, even an out-of-range 3.0, prints that choice.
    EXPECT_EQ (formatValue (oneChoice, 3.0f), "only");
}

TEST (Unit, DescribesTheCompressor)
{
    const auto unit = dided::makeUnit();
    EXPECT_EQ (unit.product.id, "DiDed");
    EXPECT_EQ (unit.product.name, "ZQ-T42 VCA Comp");
    // Parameter order is checked index by index, so reordering the list fails this test.
    ASSERT_EQ (unit.params.size(), 7u);
    const char* ids[] = {"threshold", "compression", "outputGain", "mix", "scHighpass", "quality", "scSource"};
    for (size_t i = 0; i < unit.params.size(); ++i)
    {
        EXPECT_EQ (unit.params[i].id, ids[i]);
        EXPECT_EQ (unit.params[i].afterBypass, i == 6) << ids[i]; // added after release
    }
    EXPECT_EQ (unit.keySourceParam, "scSource");
    EXPECT_EQ (param (unit, "scSource").choices, juce::StringArray ({"internal", "external"}));
    EXPECT_EQ (param (unit, "scSource").defaultValue, 0.0f);
    EXPECT_LT (param (unit, "compression").defaultValue, 2.0f);
    ASSERT_EQ (unit.presets.size(), 1u);
    EXPECT_TRUE (unit.presets[0].values.empty());
    // The power key is bound to the bypass parameter with invert set, and the output key is bound
    // to the value 1.
    EXPECT_EQ (unit.face.bindings.at ("key_power").param, orvane::hw::bypassId);
    EXPECT_TRUE (unit.face.bindings.at ("key_power").invert);
    EXPECT_EQ (unit.face.bindings.at ("key_output").value, 1.0f);
    EXPECT_EQ (unit.face.bindings.at ("meter").modes.size(), 3);
    EXPECT_NE (unit.makePort(), nullptr);
}

TEST (Unit, ServesResourcesByExactFileNameOnly)
{
    // Size starts at -1 so the later checks show a failed lookup resets it to 0.
    int size = -1;
    EXPECT_NE (dided::data ("theme.json", size), nullptr);
    EXPECT_GT (size, 0);
    EXPECT_EQ (dided::data ("Theme.json", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (dided::data ("theme_json", size), nullptr);
    EXPECT_TRUE (dided::image ("strips/knob_1.png").isNull());
    EXPECT_TRUE (dided::image ("no-such.png").isNull());
}
