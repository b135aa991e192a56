#pragma once

#include "update/Connection.h"
#include "update/DownloadFiles.h"
#include "update/Manifest.h"
#include "update/Platform.h"
#include "update/UpdateCard.h"
#include "update/UpdateServer.h"
#include "update/Verdict.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvane::update
{

class UpdateJob;

/** The editor's whole update flow: asks the maker's server for the signed update list, offers a newer release,
    downloads its installer into a private temporary folder, checks the file against the signed list and, on the
    user's word, hands it to the system. Every step shows in one card laid over the host component.

    Lives on the message thread. At most one worker job runs at a time; workers change nothing themselves but post
    their results back, and a result whose job was stopped, or whose checker is gone, is dropped.
*/
class UpdateChecker : private juce::ComponentListener
{
public:
    enum State : int
    {
        hidden = 0,
        checking = 1,
        showingUpToDate = 2,
        offering = 3,
        downloading = 4,
        verifying = 5,
        readyToInstall = 6,
        installerOpen = 7,
        showingMessage = 8
    };

    UpdateChecker (const juce::String& productKey, const juce::String& installedVersion, juce::Component& host,
                   juce::LookAndFeel* lookAndFeel);
    ~UpdateChecker() override;

    /** The "Check for updates…" command. While a check, download or verification runs it only shows the card. */
    void checkNow();

    /** The address of the update list itself is trusted on its own host: any https address on port 443 without
        user information, percent escapes or white space. */
    static bool urlAllowedForManifest (const juce::String& url);

    //==============================================================================
    // What the card and tests read
    int getState() const noexcept { return state; }
    bool isBusy() const noexcept { return state == checking || state == downloading || state == verifying; }
    const juce::String& getInstalledVersion() const noexcept { return installedVersion; }
    const Release& getRelease() const noexcept { return release; }
    const Installer& getInstaller() const noexcept { return installer; }
    const juce::String& getDownloadedFile() const noexcept { return downloadedFile; }
    const juce::String& getMessageTitle() const noexcept { return messageTitle; }
    const juce::String& getMessageText() const noexcept { return messageText; }
    double getProgressFraction() const noexcept { return progressFraction; }
    juce::int64 getBytesReceived() const noexcept { return bytesReceived; }
    /** The card the flow shows over the host component, while it shows. */
    UpdateCard* getCard() const noexcept { return card.get(); }
    int getJobCounter() const noexcept { return jobCounter; }
    bool hasJob() const noexcept { return job != nullptr; }

    //==============================================================================
    // The card's actions
    void primaryClicked();
    void closeCard();

    /** Opens the release's web page (or the maker's site) in the browser, or hands it to this when set (tests). */
    std::function<void (const juce::String&)> onOpenPage;

    /** Hands a verified installer to the system; launchInstaller unless replaced (tests record what they get). */
    std::function<juce::String (const juce::File&)> installerLauncher = launchInstaller;

#if defined(ZQ_UPDATE_TEST_SEAMS)
    /** Test builds only: a throwaway signing key and the folder that stands for the system's temporary folder. */
    void useForTesting (const PublicKey& key, const juce::File& temporaryFolderToUse)
    {
        publicKey = key;
        temporaryFolder = temporaryFolderToUse;
    }

    /** Test builds only: shorter limits for the list's deadline and a download's stall. */
    void setLimitsForTesting (int listDeadline, int stallLimit)
    {
        listDeadlineMs = listDeadline;
        stallLimitMs = stallLimit;
    }
#endif

private:
    void startJob (std::function<void (UpdateJob&)> fn);
    std::shared_ptr<DownloadFolder> stopJob(); // returns the folder the stopped job made, if any
    void stopJobAndDiscard();
    static void post (UpdateJob& from, std::function<void (UpdateChecker&)> fn);
    void checked (const Verdict& verdict, const juce::String& platformKey, const std::optional<Version>& os);
    void startDownload();
    void openInstaller();
    void openDownloadPage();
    void hashRefused();
    void showMessage (const juce::String& title, const juce::String& text);
    void showCard();
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    const juce::String productKey;
    const juce::String installedVersion;
    juce::Component& host;
    juce::LookAndFeel* lookAndFeel = nullptr;

    int state = hidden;
    Release release;
    Installer installer;
    juce::StringArray allowedHosts;
    juce::String downloadedFile;
    std::shared_ptr<DownloadFolder> downloadFolder; // held while downloadedFile waits for the user
    double progressFraction = 0.0;
    juce::int64 bytesReceived = 0;
    juce::String messageTitle, messageText;

    PublicKey publicKey = kUpdatePublicKey;
    juce::File temporaryFolder;
    int listDeadlineMs = Connection::kListDeadlineMs;
    int stallLimitMs = Connection::kStallLimitMs;

    std::unique_ptr<UpdateCard> card;
    std::unique_ptr<UpdateJob> job;
    int jobCounter = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)

    // Made once on the message thread; workers only copy it when they post.
    const juce::WeakReference<UpdateChecker> self{this};

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

} // namespace orvane::update
