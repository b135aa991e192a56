#pragma once

#include "client/hw/face/HwLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvane::hw
{

/** The dark strip across the top of the editor: wordmark, model and kind, and fourteen drawn keys.

    It knows nothing of the processor: it asks the editor through callbacks what to show and hands it the
    name of a pressed key. Everything is drawn with vector graphics in the theme's colours.
*/
class MenuBar : public juce::Component, public juce::TooltipClient
{
public:
    struct Key
    {
        juce::String name;
        juce::String tip;
        juce::Rectangle<float> area;
    };

    MenuBar (LookAndFeel& lookAndFeel, juce::Image wordmark, juce::String model);

    std::function<void (const juce::String&)> onKeyPressed;
    std::function<juce::String()> presetName;
    std::function<int()> compareSlot;
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
    std::function<juce::String()> learnBanner;
    std::function<bool()> learnMode;
    std::function<bool()> displayOpen;

    bool hasDisplays = true;
    juce::String kind;

    static const juce::StringArray& keyNames();

    const std::vector<Key>& getKeys() const noexcept { return keys; }
    juce::Rectangle<float> keyArea (const juce::String& name) const;
    juce::String keyAt (juce::Point<float> point) const;
    juce::Rectangle<float> getWordmarkArea() const noexcept { return wordmarkArea; }
    juce::Rectangle<float> getBrandArea() const noexcept { return brandArea; }
    const juce::String& getHovered() const noexcept { return hovered; }

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void paintBrand (juce::Graphics&);
    void paintKey (juce::Graphics&, const Key&);
    void paintPresetWindow (juce::Graphics&, const Key&);
    void paintIcon (juce::Graphics&, const juce::String& name, juce::Colour colour, juce::Rectangle<float> area);

    juce::String askString (const std::function<juce::String()>& ask) const { return ask ? ask() : juce::String(); }
    bool askFlag (const std::function<bool()>& ask) const { return ask ? ask() : false; }

    LookAndFeel& lookAndFeel;
    juce::Image wordmark;
    juce::String model;
    std::vector<Key> keys;
    juce::Rectangle<float> wordmarkArea, brandArea;
    juce::String hovered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBar)
};

} // namespace orvane::hw
