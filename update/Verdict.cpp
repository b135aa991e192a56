/*
 * Decides what a verified list offers by testing in order: whether the product is listed, whether
 * its release is newer, whether it has an installer for this platform, and whether the system
 * meets that installer's minimum.
 */
#include "update/Verdict.h"

namespace orvane::update
{

Verdict evaluate (const Manifest& manifest, const juce::String& productKey, const Version& current,
                  const juce::String& platformKey, const std::optional<Version>& os)
{
    Verdict verdict;
    verdict.current = current;

    const auto product = manifest.products.find (productKey);

    // When the product is not listed, the verdict keeps its default kind unknownProduct and an
    // empty release.
    if (product == manifest.products.end())
        return verdict;

    verdict.release = product->second;

    // A listed version equal to the installed one counts as up to date too.
    if (verdict.release.version.compare (current) <= 0)
    {
        verdict.kind = Verdict::Kind::upToDate;
        return verdict;
    }

    const auto installer = verdict.release.platforms.find (platformKey);

    if (installer == verdict.release.platforms.end())
    {
        verdict.kind = Verdict::Kind::noInstaller;
        return verdict;
    }

    verdict.installer = installer->second;
    const auto minOs = Version::parse (verdict.installer.minOs);

    // Only a known system version below a readable minimum blocks. For example, os 12.6 against
    // min_os 13 gives needsNewerOs, while a missing os or an unparsable min_os gives
    // updateAvailable.
    verdict.kind =
        os && minOs && os->compare (*minOs) < 0 ? Verdict::Kind::needsNewerOs : Verdict::Kind::updateAvailable;
    return verdict;
}

} // namespace orvane::update
