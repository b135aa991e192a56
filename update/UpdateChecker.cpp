/*
 * Runs the update flow as a state machine on the message thread, with the network and disk work
 * done on one worker job at a time. checkNow fetches and opens the signed update list, and checked
 * turns the verdict into a state. startDownload fetches the installer into a fresh folder and
 * checks its size and hash; openInstaller checks the file again and hands it to the launcher. Each
 * worker result comes back through post, which drops it if the checker is gone or a newer job has
 * started. Each state change ends in showCard, which creates the card on first use, covers the
 * host with it and lets configure redraw it.
 */
#include "update/UpdateChecker.h"

#include "update/DownloadFiles.h"
#include "update/UpdateCard.h"
#include "update/UpdateJob.h"
#include "update/UpdateServer.h"
#include "update/UrlAllowed.h"

#include <thread>

namespace orvane::update
{
namespace
{
// The update list body is capped at 1048576 bytes.
constexpr int kListLimitBytes = 1048576;
// The longest the message thread waits for a stopped job to end.
constexpr int kStopWaitMs = 8000;
// The shortest interval between two progress posts during a download.
constexpr double kProgressPostMs = 80.0;
constexpr const char* kMakerSite = "https://orvane.audio";

juce::File systemTemporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}
} // namespace

//==============================================================================
UpdateChecker::UpdateChecker (const juce::String& key, const juce::String& version, juce::Component& hostComponent,
                              juce::LookAndFeel* lf)
    : productKey (key)
    , installedVersion (version)
    , host (hostComponent)
    , lookAndFeel (lf)
    , temporaryFolder (systemTemporaryFolder())
{
    host.addComponentListener (this);
}

UpdateChecker::~UpdateChecker()
{
    stopJobAndDiscard();
    host.removeComponentListener (this);

    if (card != nullptr)
        host.removeChildComponent (card.get());

    job.reset();
    // Clears the weak-reference master, so callbacks still queued on the message thread find no
    // checker and do nothing.
    masterReference.clear();
    card.reset();
}

// The only host allowed is the one in the address itself. A refusal here is reported as the
// address not being https.
bool UpdateChecker::urlAllowedForManifest (const juce::String& url)
{
    return urlAllowed (url, juce::StringArray{core_detail::hostOf (url)});
}

//==============================================================================
void UpdateChecker::startJob (std::function<void (UpdateJob&)> fn)
{
    stopJob();
    ++jobCounter;
    job = std::make_unique<UpdateJob> (std::move (fn), jobCounter, self);
    job->startThread();
}

// Returns the stopped job's download folder, so the caller decides whether to delete it.
std::shared_ptr<DownloadFolder> UpdateChecker::stopJob()
{
    if (job == nullptr)
        return {};

    job->signalThreadShouldExit();
    job->connection.cancel();

    // The cancel interrupts a blocking connect or read and the checksum pass stops between pieces, so the thread
    // ends within moments. One that does not is let go rather than waited for: the message thread is never held
    // longer than this, and the job reaches nothing of the checker any more.
    const bool ended = job->waitForThreadToExit (kStopWaitMs);
    auto folder = job->getFolder();

    // A thread still running after the wait is handed to a detached thread that deletes it, so the
    // message thread never waits longer than kStopWaitMs.
    if (ended)
        job.reset();
    else
        std::thread ([late = job.release()] { delete late; }).detach();

    // Bumped even when no new job follows, so anything the stopped job already posted is ignored.
    ++jobCounter;
    return folder;
}

void UpdateChecker::stopJobAndDiscard()
{
    // A download the user stops leaves nothing behind, even one that finished a moment ago and whose result
    // is still on its way.
    const auto discards = state == downloading || state == verifying;
    const auto folder = stopJob();

    if (discards && folder != nullptr)
        folder->remove();
}

// Runs fn later on the message thread, and only if the checker still exists and jobCounter still
// equals the job's id. For example, job 5 posts, a cancel bumps the counter to 6, and the callback
// sees 6 != 5 and does nothing.
void UpdateChecker::post (UpdateJob& from, std::function<void (UpdateChecker&)> fn)
{
    juce::MessageManager::callAsync (
        [weak = from.owner, id = from.id, fn = std::move (fn)]
        {
            if (auto* checker = weak.get(); checker != nullptr && checker->jobCounter == id)
                fn (*checker);
        });
}

//==============================================================================
void UpdateChecker::checkNow()
{
    // While busy, a second check only brings the card back instead of starting over.
    if (isBusy())
    {
        showCard();
        return;
    }

    const auto installed = Version::parse (installedVersion);

    // An installed version that does not parse leaves nothing to compare against, so there is no
    // check and no card.
    if (!installed)
        return;

    // Clears everything from an earlier run, so no stale installer, host list or file can be used.
    release = {};
    installer = {};
    allowedHosts.clear();
    downloadedFile.clear();
    downloadFolder.reset();

    state = checking;
    showCard();

    const auto os = thisOsVersion();
    const auto url = updateListUrl();
    const auto platformKey = thisPlatformKey();

    // The job takes copies only. It runs on the worker thread and reaches the checker solely
    // through post.
    startJob (
        [url, platformKey, os, key = productKey, current = *installed, publicKeyCopy = publicKey,
         deadline = listDeadlineMs] (UpdateJob& worker)
        {
            auto got = worker.connection.get (url, kListLimitBytes, deadline);

            if (worker.connection.cancelled || worker.threadShouldExit())
                return;

            // A refused address overrides whatever came back, so that answer is never opened.
            if (!urlAllowedForManifest (url))
                got.error = "the update address is not https";

            if (got.status != 200 || got.error.isNotEmpty())
            {
                const auto error =
                    got.error.isNotEmpty() ? got.error : "the update server answered " + juce::String (got.status);
                // There are three wordings: too slow, no answer at all (Connection::kNoAnswer), or
                // another error quoted in brackets.
                const auto text =
                    got.tooSlow
                        ? "The update server is answering too slowly (" + error +
                              "). Try again later, or get the latest version from the download page."
                    : error == Connection::kNoAnswer
                        ? juce::String ("No answer from the update server. Check your internet connection and try "
                                        "again, or get the latest version from the download page.")
                        : "No answer from the update server (" + error +
                              "). Check your internet connection and try again, or get the latest version from the "
                              "download page.";
                post (worker, [text] (UpdateChecker& c) { c.showMessage ("Couldn't check for updates", text); });
                return;
            }

            // Any refusal from openManifest stops here, before anything in the list is used.
            const auto opened = openManifest (got.body, publicKeyCopy);

            if (opened.refusal != Refusal::none)
            {
                post (worker,
                      [message = opened.message] (UpdateChecker& c)
                      {
                          c.showMessage ("Couldn't check for updates",
                                         "The update information could not be verified (" + message +
                                             "), so nothing was downloaded. Please get the latest version from the "
                                             "download page.");
                      });
                return;
            }

            const auto verdict = evaluate (opened.manifest, key, current, platformKey, os);

            // The list's allowed hosts are kept with the verdict; startDownload later tests the
            // installer address against them.
            post (worker,
                  [hosts = opened.manifest.allowedHosts, verdict, platformKey, os] (UpdateChecker& c)
                  {
                      c.allowedHosts = hosts;
                      c.checked (verdict, platformKey, os);
                  });
        });
}

void UpdateChecker::checked (const Verdict& verdict, const juce::String& platformKey, const std::optional<Version>& os)
{
    release = verdict.release;
    installer = verdict.installer;

    const auto v = release.version.toString();
    const auto p = platformName (platformKey);

    switch (verdict.kind)
    {
        // A product the list does not name is shown the same as one that is up to date.
        case Verdict::Kind::upToDate:
        case Verdict::Kind::unknownProduct:
            state = showingUpToDate;
            break;
        case Verdict::Kind::updateAvailable:
            state = offering;
            break;
        case Verdict::Kind::noInstaller:
            state = showingMessage;
            messageTitle = "Version " + v + " is available";
            messageText =
                "There is no installer for " + p + " in this update yet. Please get it from the download page.";
            break;
        case Verdict::Kind::needsNewerOs:
            state = showingMessage;

            // On Linux min_os is the C library the build needs, not a release of the system.
            if (p == "Linux")
            {
                messageTitle = "Version " + v + " needs a newer Linux system";
                messageText = "It needs the GNU C library (glibc) " + installer.minOs + " or later";
            }
            else
            {
                messageTitle = "Version " + v + " needs a newer " + p;
                messageText = "It needs " + p + " " + installer.minOs + " or later";
            }

            // With a known system version the text reads "It needs macOS 13.0 or later, and this
            // computer has …". An unknown version drops that clause.
            messageText << (os ? ", and this computer has " + os->toString() : juce::String())
                        << ". The version you have keeps working.";
            break;
    }

    showCard();
}

void UpdateChecker::startDownload()
{
    // Tested here because allowedHosts belongs to the checker; the job only sees the result.
    const auto urlOk = urlAllowed (installer.url, allowedHosts);
    bytesReceived = 0;
    progressFraction = 0.0;
    state = downloading;
    showCard();

    startJob (
        [urlOk, wanted = installer, version = release.version, key = productKey, platformKey = thisPlatformKey(),
         temp = temporaryFolder, stallLimit = stallLimitMs] (UpdateJob& worker)
        {
            if (!urlOk)
            {
                post (worker, [] (UpdateChecker& c)
                      { c.showMessage ("Download refused", "The installer's address is not one we trust."); });
                return;
            }

            const auto failed = [&worker] (const juce::String& error)
            {
                post (worker,
                      [error] (UpdateChecker& c)
                      {
                          c.showMessage ("The download didn't finish",
                                         "The update could not be downloaded (" + error +
                                             "). Nothing was installed. Try again, or get the installer from the "
                                             "download page.");
                      });
            };

            // Earlier downloads for this product are removed before a fresh folder is made.
            removeEarlierDownloads (temp, key);
            const std::shared_ptr<DownloadFolder> folder = makeDownloadFolderIn (temp, key);

            if (folder == nullptr)
            {
                failed ("could not write to " + temp.getChildFile ("Orvane Updates").getFullPathName());
                return;
            }

            // Handing the folder to the job lets stopJob return it, so a cancel can delete a
            // partial download.
            worker.setFolder (folder);
            const auto file = folder->getFile().getChildFile (installerFileName (key, version, platformKey));
            // Starts a second in the past so the first progress call posts at once.
            auto lastPostMs = juce::Time::getMillisecondCounterHiRes() - 1000.0;

            const auto progress = [&worker, &lastPostMs, size = wanted.size] (juce::int64 total)
            {
                if (worker.threadShouldExit())
                    return false;

                const auto now = juce::Time::getMillisecondCounterHiRes();

                // Posts at most every 80 ms, but always at the expected last byte so the bar
                // reaches its end. For example, 25000000 of 50000000 bytes gives a fraction of
                // 0.5. The callback returns false once the thread is asked to exit.
                if (now - lastPostMs >= kProgressPostMs || total == size)
                {
                    lastPostMs = now;
                    post (worker,
                          [total, size] (UpdateChecker& c)
                          {
                              c.bytesReceived = total;
                              // An expected size below 1 leaves the fraction at 0 instead of
                              // dividing by it.
                              c.progressFraction = size < 1 ? 0.0 : (double) total / (double) size;

                              if (c.card != nullptr)
                                  c.card->refreshProgress();
                          });
                }

                return true;
            };

            const auto got = worker.connection.download (wanted.url, file, wanted.size, progress, stallLimit);

            // A cancelled download deletes its partial file and posts nothing.
            if (worker.connection.cancelled || worker.threadShouldExit())
            {
                folder->remove();
                return;
            }

            if (got.status != 200 || got.error.isNotEmpty())
            {
                folder->remove();
                failed (got.error.isNotEmpty() ? got.error : "the update server answered " + juce::String (got.status));
                return;
            }

            // The card switches to verifying before the hash pass starts.
            post (worker,
                  [] (UpdateChecker& c)
                  {
                      c.state = verifying;
                      c.showCard();
                  });

            if (matchesInstaller (file, wanted.size, wanted.sha256, [&worker] { return worker.threadShouldExit(); }))
            {
                // The checker holds the folder from now on, so no other instance's clean-up takes it.
                post (worker,
                      [path = file.getFullPathName(), folder] (UpdateChecker& c)
                      {
                          c.downloadFolder = folder;
                          c.downloadedFile = path;
                          c.state = readyToInstall;
                          c.showCard();
                      });
            }
            else
            {
                folder->remove();

                // A cancel that came while the file was read back has already removed the card.
                if (!worker.threadShouldExit())
                    post (worker, [] (UpdateChecker& c) { c.hashRefused(); });
            }
        });
}

void UpdateChecker::hashRefused()
{
    showMessage ("The download could not be verified",
                 "It did not match the signed update information, so it was deleted and not opened. Try again, or "
                 "get the installer from the download page.");
}

void UpdateChecker::openInstaller()
{
    // Reuses the verifying state while the saved file is checked again.
    state = verifying;
    showCard();

    startJob (
        [path = downloadedFile, wanted = installer] (UpdateJob& worker)
        {
            const auto file = juce::File (path);

            // An empty or relative path is refused without reading anything.
            if (path.isEmpty() || !juce::File::isAbsolutePath (path))
                return post (worker, [] (UpdateChecker& c) { c.hashRefused(); });

            // Checked again right before it is handed over: the file may have changed since the download.
            const auto good =
                matchesInstaller (file, wanted.size, wanted.sha256, [&worker] { return worker.threadShouldExit(); });

            if (worker.threadShouldExit())
                return;

            post (worker,
                  [good, file] (UpdateChecker& c)
                  {
                      // Deletes the folder only if it is the one holding this file. It then
                      // forgets the file so it cannot be offered again.
                      if (!good)
                      {
                          if (c.downloadFolder != nullptr && c.downloadFolder->getFile() == file.getParentDirectory())
                              c.downloadFolder->remove();

                          c.downloadFolder.reset();
                          c.downloadedFile.clear();
                          c.hashRefused();
                          return;
                      }

                      // With no launcher set, the launch fails and the message tells where the
                      // file is saved.
                      const auto err = c.installerLauncher != nullptr ? c.installerLauncher (file)
                                                                      : juce::String ("no installer launcher");

                      if (err.isEmpty())
                      {
                          c.state = installerOpen;
                          c.showCard();
                      }
                      else if (thisPlatformKey().startsWith ("mac"))
                      {
                          c.showMessage ("The installer didn't open",
                                         err + ". It is saved at " + file.getFullPathName() +
                                             " -- you can open it from there, or get it from the download page.");
                      }
                      else
                      {
                          c.showMessage ("The download could not be shown",
                                         err + ". It is saved at " + file.getFullPathName() +
                                             " -- unpack it and run install.sh from there, or get the .deb from the "
                                             "download page.");
                      }
                  });
        });
}

void UpdateChecker::openDownloadPage()
{
    // Only an https release page is opened; any other page gives way to the maker's site.
    // onOpenPage, when set, replaces the browser launch.
    const auto page = release.page.startsWith ("https://") ? release.page : juce::String (kMakerSite);

    if (onOpenPage != nullptr)
        onOpenPage (page);
    else
        juce::URL (page).launchInDefaultBrowser();
}

void UpdateChecker::showMessage (const juce::String& title, const juce::String& text)
{
    state = showingMessage;
    messageTitle = title;
    messageText = text;
    showCard();
}

void UpdateChecker::primaryClicked()
{
    switch (state)
    {
        case offering:
            startDownload();
            break;
        case readyToInstall:
            openInstaller();
            break;
        // The primary caption here is "Open download page", so the page opens and the card closes.
        case showingMessage:
            openDownloadPage();
            closeCard();
            break;
        // Every remaining state shows OK or Cancel as its primary button, so it closes.
        default:
            closeCard();
            break;
    }
}

void UpdateChecker::closeCard()
{
    if (isBusy())
        stopJobAndDiscard();

    state = hidden;

    // The card is hidden rather than destroyed, and the next showCard reuses it.
    if (card != nullptr)
        card->setVisible (false);
}

void UpdateChecker::showCard()
{
    // The card is created on first use, with the look-and-feel given to the checker when there is
    // one.
    if (card == nullptr)
    {
        card = std::make_unique<UpdateCard> (*this);

        if (lookAndFeel != nullptr)
            card->setLookAndFeel (lookAndFeel);
    }

    if (state == hidden)
    {
        card->setVisible (false);
        return;
    }

    // The card is attached to the host when it is shown for the first time or has been given
    // another parent.
    if (card->getParentComponent() != &host)
        host.addChildComponent (*card);

    card->setBounds (host.getLocalBounds());
    card->setVisible (true);
    // Brought to the front without focus; configure decides what takes focus.
    card->toFront (false);
    card->configure();
}

// Keeps the overlay covering the host when the host changes size.
void UpdateChecker::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == &host && card != nullptr)
        card->setBounds (host.getLocalBounds());
}

} // namespace orvane::update
