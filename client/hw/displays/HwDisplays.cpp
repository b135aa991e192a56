/*
 * Maps each display kind to its pane and to its title, using one switch for each. makeDisplay
 * builds only the readouts, gain-reduction history, transfer and needle panes. Every other listed
 * kind, and any value that matches no case, yields nullptr, so callers must check the result.
 * displayTitle gives every listed kind a title, and some kinds share one.
 */
#include "client/hw/displays/HwDisplays.h"

namespace orvane::hw
{

std::unique_ptr<Display> makeDisplay (DisplayKind kind, const LookAndFeel& lookAndFeel, const FaceSpec& face)
{
    switch (kind)
    {
        case DisplayKind::readouts:
            return std::make_unique<ReadoutsDisplay> (lookAndFeel);
        case DisplayKind::grHistory:
            return std::make_unique<GrHistoryDisplay> (lookAndFeel);
        case DisplayKind::transfer:
            return std::make_unique<TransferDisplay> (lookAndFeel);
        case DisplayKind::needle:
            // The needle alone takes its starting mode, from the face spec's needleMode text.
            return std::make_unique<NeedleDisplay> (lookAndFeel, face.needleMode);
        case DisplayKind::eqCurve:
        case DisplayKind::envelope:
        case DisplayKind::harmonics:
        case DisplayKind::processCurve:
        case DisplayKind::stereoScope:
        case DisplayKind::paramReadouts:
        case DisplayKind::waveform:
        case DisplayKind::waveshaper:
        case DisplayKind::harmonicBars:
            // These kinds have a title but no pane here, so they fall through to the null return
            // below.
            break;
    }
    return nullptr;
}

juce::String displayTitle (DisplayKind kind)
{
    switch (kind)
    {
        case DisplayKind::readouts:
            return "Gain reduction";
        case DisplayKind::grHistory:
            return "Gain reduction history";
        case DisplayKind::transfer:
        // Waveshaper shares the transfer title, and harmonicBars shares the harmonics title below.
        case DisplayKind::waveshaper:
            return "Transfer";
        case DisplayKind::eqCurve:
            return "Response";
        case DisplayKind::envelope:
            return "Envelope";
        case DisplayKind::harmonics:
        case DisplayKind::harmonicBars:
            return "Harmonics";
        case DisplayKind::needle:
            return "Meter";
        case DisplayKind::processCurve:
            return "Process curve";
        case DisplayKind::stereoScope:
            return "Stereo";
        case DisplayKind::paramReadouts:
            return "Readouts";
        case DisplayKind::waveform:
            return "Waveform";
    }
    // Reached only by a value that no case matches.
    return {};
}

} // namespace orvane::hw
