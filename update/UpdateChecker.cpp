#include "update/UpdateChecker.h"

#include "update/DownloadFiles.h"
#include "update/UpdateServer.h"
#include "update/UrlAllowed.h"

#include <cmath>

namespace orvane::update
{
namespace
{
constexpr int kListLimitBytes = 1048576;
constexpr int kStopWaitMs = 8000;
constexpr double kProgressPostMs = 80.0;
constexpr const char* kMakerSite = "https://orvane.audio";

juce::String ellipsis()
{
    return juce::String::fromUTF8 ("\xe2\x80\xa6");
}

juce::File systemTemporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

int textHeight (const juce::Label& label, int width)
{
    if (!label.isVisible() || label.getText().isEmpty())
        return 0;

    juce::AttributedString text;
    text.append (label.getText(), label.getFont());
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (width, 1));
    return (int) std::ceil (layout.getHeight()) + 4;
}
} // namespace

//==============================================================================
UpdateChecker::Job::Job (std::function<void (Job&)> fnToRun, int jobId)
    : juce::Thread ("Orvane updater")
    , id (jobId)
    , fn (std::move (fnToRun))
{
}

UpdateChecker::Job::~Job()
{
    // A job is deleted only after stopJob asked it to end; this waits for the last step to finish.
    signalThreadShouldExit();
    connection.cancel();
    stopThread (-1);
}

void UpdateChecker::Job::setFolder (const juce::File& madeFolder)
{
    const juce::ScopedLock sl (folderLock);
    folder = madeFolder;
}

juce::File UpdateChecker::Job::getFolder() const
{
    const juce::ScopedLock sl (folderLock);
    return folder;
}

void UpdateChecker::Job::run()
{
    fn (*this);
}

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

    if (overlay != nullptr)
        host.removeChildComponent (overlay.get());

    job.reset();
    masterReference.clear();
    overlay.reset();
}

bool UpdateChecker::urlAllowedForManifest (const juce::String& url)
{
    return urlAllowed (url, juce::StringArray{core_detail::hostOf (url)});
}

//==============================================================================
void UpdateChecker::startJob (std::function<void (Job&)> fn)
{
    stopJob();
    ++jobCounter;
    job = std::make_unique<Job> (std::move (fn), jobCounter);
    job->startThread();
}

juce::File UpdateChecker::stopJob()
{
    if (job == nullptr)
        return {};

    job->signalThreadShouldExit();
    job->connection.cancel();

    // The cancel interrupts a blocking connect or read, so the thread ends within moments.
    job->waitForThreadToExit (kStopWaitMs);
    const auto folder = job->getFolder();
    job.reset();
    ++jobCounter;
    return folder;
}

void UpdateChecker::stopJobAndDiscard()
{
    // A download the user stops leaves nothing behind, even one that finished a moment ago and whose result
    // is still on its way.
    const auto discards = state == downloading || state == verifying;
    const auto folder = stopJob();

    if (discards && folder != juce::File() && folder.isDirectory() && !folder.isSymbolicLink())
        folder.deleteRecursively (false);
}

void UpdateChecker::post (Job& from, std::function<void (UpdateChecker&)> fn)
{
    juce::MessageManager::callAsync (
        [weak = self, id = from.id, fn = std::move (fn)]
        {
            if (auto* checker = weak.get(); checker != nullptr && checker->jobCounter == id)
                fn (*checker);
        });
}

//==============================================================================
void UpdateChecker::checkNow()
{
    if (isBusy())
    {
        showCard();
        return;
    }

    const auto installed = Version::parse (installedVersion);

    if (!installed)
        return;

    release = {};
    installer = {};
    allowedHosts.clear();
    downloadedFile.clear();

    state = checking;
    showCard();

    const auto os = thisOsVersion();
    const auto url = updateListUrl();
    const auto platformKey = thisPlatformKey();

    startJob (
        [this, url, platformKey, os, key = productKey, current = *installed, publicKeyCopy = publicKey] (Job& worker)
        {
            auto got = worker.connection.get (url, kListLimitBytes);

            if (worker.connection.cancelled || worker.threadShouldExit())
                return;

            if (!urlAllowedForManifest (url))
                got.error = "the update address is not https";

            if (got.status != 200 || got.error.isNotEmpty())
            {
                const auto error =
                    got.error.isNotEmpty() ? got.error : "the update server answered " + juce::String (got.status);
                post (worker,
                      [error] (UpdateChecker& c)
                      {
                          c.showMessage ("Couldn't check for updates",
                                         "No answer from the update server (" + error +
                                             "). Check your internet connection and try again, or get the latest "
                                             "version from the download page.");
                      });
                return;
            }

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
            messageTitle = "Version " + v + " needs a newer " + p;
            messageText = "It needs " + p + " " + installer.minOs + " or later" +
                          (os ? ", and this computer has " + os->toString() : juce::String()) +
                          ". The version you have keeps working.";
            break;
    }

    showCard();
}

void UpdateChecker::startDownload()
{
    const auto urlOk = urlAllowed (installer.url, allowedHosts);
    bytesReceived = 0;
    progressFraction = 0.0;
    state = downloading;
    showCard();

    startJob (
        [this, urlOk, wanted = installer, version = release.version, key = productKey, platformKey = thisPlatformKey(),
         temp = temporaryFolder] (Job& worker)
        {
            if (!urlOk)
            {
                post (worker, [] (UpdateChecker& c)
                      { c.showMessage ("Download refused", "The installer's address is not one we trust."); });
                return;
            }

            const auto failed = [this, &worker] (const juce::String& error)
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

            removeEarlierDownloads (temp, key);
            const auto folder = makeDownloadFolderIn (temp, key);

            if (!folder)
            {
                failed ("could not write to " + temp.getChildFile ("Orvane Updates").getFullPathName());
                return;
            }

            worker.setFolder (*folder);
            const auto file = folder->getChildFile (installerFileName (key, version, platformKey));
            auto lastPostMs = juce::Time::getMillisecondCounterHiRes() - 1000.0;

            const auto progress = [this, &worker, &lastPostMs, size = wanted.size] (juce::int64 total)
            {
                if (worker.threadShouldExit())
                    return false;

                const auto now = juce::Time::getMillisecondCounterHiRes();

                if (now - lastPostMs >= kProgressPostMs || total == size)
                {
                    lastPostMs = now;
                    post (worker,
                          [total, size] (UpdateChecker& c)
                          {
                              c.bytesReceived = total;
                              c.progressFraction = size < 1 ? 0.0 : (double) total / (double) size;

                              if (c.overlay != nullptr)
                                  c.overlay->refreshProgress();
                          });
                }

                return true;
            };

            const auto got = worker.connection.download (wanted.url, file, wanted.size, progress);

            if (worker.connection.cancelled || worker.threadShouldExit())
            {
                folder->deleteRecursively (false);
                return;
            }

            if (got.status != 200 || got.error.isNotEmpty())
            {
                folder->deleteRecursively (false);
                failed (got.error.isNotEmpty() ? got.error : "the update server answered " + juce::String (got.status));
                return;
            }

            post (worker,
                  [] (UpdateChecker& c)
                  {
                      c.state = verifying;
                      c.showCard();
                  });

            if (matchesInstaller (file, wanted.size, wanted.sha256))
            {
                post (worker,
                      [path = file.getFullPathName()] (UpdateChecker& c)
                      {
                          c.downloadedFile = path;
                          c.state = readyToInstall;
                          c.showCard();
                      });
            }
            else
            {
                folder->deleteRecursively (false);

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
    state = verifying;
    showCard();

    startJob (
        [this, path = downloadedFile, wanted = installer] (Job& worker)
        {
            const auto file = juce::File (path);

            if (path.isEmpty() || !juce::File::isAbsolutePath (path))
                return post (worker, [] (UpdateChecker& c) { c.hashRefused(); });

            // Checked again right before it is handed over: the file may have changed since the download.
            const auto good = matchesInstaller (file, wanted.size, wanted.sha256);

            if (worker.threadShouldExit())
                return;

            post (worker,
                  [good, file] (UpdateChecker& c)
                  {
                      if (!good)
                      {
                          if (file.getParentDirectory().getParentDirectory().getFileName() == "Orvane Updates")
                              file.getParentDirectory().deleteRecursively (false);

                          c.downloadedFile.clear();
                          c.hashRefused();
                          return;
                      }

                      const auto err = c.installerLauncher != nullptr ? c.installerLauncher (file)
                                                                      : juce::String ("no installer launcher");

                      if (err.isEmpty())
                      {
                          c.state = installerOpen;
                          c.showCard();
                      }
                      else
                      {
                          c.showMessage ("The installer didn't open",
                                         err + ". It is saved at " + file.getFullPathName() +
                                             " -- you can open it from there, or get it from the download page.");
                      }
                  });
        });
}

void UpdateChecker::openDownloadPage()
{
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
        case showingMessage:
            openDownloadPage();
            closeCard();
            break;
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

    if (overlay != nullptr)
        overlay->setVisible (false);
}

void UpdateChecker::showCard()
{
    if (overlay == nullptr)
    {
        overlay = std::make_unique<Overlay> (*this);

        if (lookAndFeel != nullptr)
            overlay->setLookAndFeel (lookAndFeel);
    }

    if (state == hidden)
    {
        overlay->setVisible (false);
        return;
    }

    if (overlay->getParentComponent() != &host)
        host.addChildComponent (*overlay);

    overlay->setBounds (host.getLocalBounds());
    overlay->setVisible (true);
    overlay->toFront (false);
    overlay->configure();
}

void UpdateChecker::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == &host && overlay != nullptr)
        overlay->setBounds (host.getLocalBounds());
}

//==============================================================================
UpdateChecker::Overlay::Bar::Bar()
{
    // Never shown: a child only so that its colours come from the card's look-and-feel.
    addChildComponent (bar);
    setInterceptsMouseClicks (false, false);
}

void UpdateChecker::Overlay::Bar::paint (juce::Graphics& g)
{
    if (progress < 0.0 && isShowing() && !isTimerRunning())
        startTimerHz (30);

    shown = progress;
    bar.setBounds (getLocalBounds());
    const auto text = progress >= 0.0 ? juce::String (juce::roundToInt (100.0 * progress)) + "%" : juce::String();
    getLookAndFeel().drawProgressBar (g, bar, getWidth(), getHeight(), progress, text);
}

void UpdateChecker::Overlay::Bar::timerCallback()
{
    repaint();

    if (progress >= 0.0 || !isShowing())
        stopTimer();
}

//==============================================================================
UpdateChecker::Overlay::Overlay (UpdateChecker& o)
    : owner (o)
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

    titleLabel.setFont (juce::Font (19.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::topLeft);
    textLabel.setFont (juce::Font (14.5f));
    textLabel.setJustificationType (juce::Justification::topLeft);

    notesEditor.setMultiLine (true, true);
    notesEditor.setReadOnly (true);
    notesEditor.setScrollbarsShown (true);
    notesEditor.setCaretVisible (false);
    notesEditor.setFont (juce::Font (14.0f));

    progressLabel.setFont (juce::Font (13.0f));
    progressLabel.setJustificationType (juce::Justification::centredLeft);

    primaryButton.setComponentID ("primary");
    secondaryButton.setComponentID ("secondary");

    for (auto* button : {&primaryButton, &secondaryButton})
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setWantsKeyboardFocus (true);
    }

    primaryButton.onClick = [this] { owner.primaryClicked(); };
    secondaryButton.onClick = [this] { owner.closeCard(); };

    for (auto* child : std::initializer_list<juce::Component*>{&titleLabel, &textLabel, &notesEditor, &progressBar,
                                                               &progressLabel, &primaryButton, &secondaryButton})
        addChildComponent (child);
}

UpdateChecker::Overlay::~Overlay()
{
    setLookAndFeel (nullptr);
}

void UpdateChecker::Overlay::configure()
{
    const auto& release = owner.release;
    const auto name = release.name.isNotEmpty() ? release.name : juce::String ("this plug-in");
    const auto v = release.version.toString();
    juce::String title, text, primary, secondary;

    switch (owner.state)
    {
        case checking:
            title = "Checking for updates" + ellipsis();
            text = "Asking the Orvane update server for the latest version.";
            secondary = "Cancel";
            break;
        case showingUpToDate:
            title = "You're up to date (" + owner.installedVersion + ")";
            text = "There is no newer version of " + name + ".";
            primary = "OK";
            break;
        case offering:
            title = "Version " + v + " is available";
            text = "You have " + owner.installedVersion + ". What's new:";
            primary = "Download and install";
            secondary = "Later";
            break;
        case downloading:
            title = "Downloading " + name + " " + v + ellipsis();
            text = "You can keep working while it downloads.";
            secondary = "Cancel";
            break;
        case verifying:
            title = "Checking the download" + ellipsis();
            text = "Making sure it is exactly the signed release.";
            break;
        case readyToInstall:
            title = "Close your DAW to finish";
            text = "The installer opens next. Save your session and quit your DAW (and any other app using " + name +
                   ") before you click Install -- a plug-in that is in use cannot be replaced.";
            primary = "Open the installer";
            secondary = "Later";
            break;
        case installerOpen:
            title = "The installer is open";
            text = "Save your work, close your DAW, then follow the installer's steps. " + name + " " + v +
                   " is ready the next time you open your DAW.";
            primary = "OK";
            break;
        case showingMessage:
            title = owner.messageTitle;
            text = owner.messageText;
            primary = "Open download page";
            secondary = "Close";
            break;
        default:
            break;
    }

    titleLabel.setText (title, juce::dontSendNotification);
    textLabel.setText (text, juce::dontSendNotification);
    primaryButton.setButtonText (primary);
    secondaryButton.setButtonText (secondary);
    notesEditor.setText (release.notes.isNotEmpty() ? release.notes : juce::String ("(No release notes.)"), false);

    titleLabel.setVisible (title.isNotEmpty());
    textLabel.setVisible (text.isNotEmpty());
    primaryButton.setVisible (primary.isNotEmpty());
    secondaryButton.setVisible (secondary.isNotEmpty());
    notesEditor.setVisible (owner.state == offering);
    const auto showsProgress = owner.state == downloading || owner.state == verifying;
    progressBar.setVisible (showsProgress);
    progressLabel.setVisible (showsProgress);

    refreshProgress();
    resized();
    repaint();

    if (isShowing())
    {
        if (primaryButton.isVisible())
            primaryButton.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }
}

void UpdateChecker::Overlay::refreshProgress()
{
    if (owner.state != verifying)
    {
        progressBar.progress = owner.progressFraction;
        progressLabel.setText (juce::String ((double) owner.bytesReceived / 1000000.0, 1) + " of " +
                                   juce::String ((double) owner.installer.size / 1000000.0, 1) + " MB",
                               juce::dontSendNotification);
    }
    else
    {
        progressBar.progress = -1.0;
        progressLabel.setText ("Checking size and checksum" + ellipsis(), juce::dontSendNotification);
    }

    progressBar.repaint();
}

void UpdateChecker::Overlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    g.setColour (background);
    g.fillRoundedRectangle (cardArea.toFloat(), 10.0f);

    g.setColour (background.contrasting (0.18f));
    g.drawRoundedRectangle ((float) cardArea.getX() + 0.5f, (float) cardArea.getY() + 0.5f,
                            juce::jmax (0.0f, (float) cardArea.getWidth() - 1.0f),
                            juce::jmax (0.0f, (float) cardArea.getHeight() - 1.0f), 10.0f, 1.0f);
}

void UpdateChecker::Overlay::resized()
{
    const auto a = juce::jmin (getWidth(), 492);
    const auto cardWidth = a - 32;
    const auto b = a - 76;

    const auto t = textHeight (titleLabel, b);
    const auto d = textHeight (textLabel, b);
    const auto anyButton = primaryButton.isVisible() || secondaryButton.isVisible();

    auto h = (d < 1 ? t : t + d + 8) + (anyButton ? 54 : 0) + (progressBar.isVisible() ? 56 : 0) + 44;
    const auto m = getHeight() - 32;

    auto n = 0;

    if (notesEditor.isVisible())
        n = m - h >= 58 ? juce::jmin (m - h, 150) - 10 : 48;

    if (n > 0)
        h += n + 10;

    h = juce::jmin (h, m);

    cardArea = {getWidth() / 2 - cardWidth / 2, getHeight() / 2 - h / 2, cardWidth, h};

    const auto x = cardArea.getX() + 22;
    const auto width = juce::jmax (b, 0);
    auto y = cardArea.getY() + 22;
    const auto r = juce::jmax (h - 44, 0);
    auto room = r;

    const auto place = [&] (juce::Component& item, int gap, int height)
    {
        const auto g = juce::jmin (gap, room);
        y += g;
        room -= g;
        const auto taken = juce::jmin (height, room);
        item.setBounds (x, y, width, taken);
        y += taken;
        room -= taken;
    };

    place (titleLabel, 0, t);

    if (d >= 1)
        place (textLabel, 8, d);

    if (n > 0)
        place (notesEditor, 10, n);

    if (progressBar.isVisible())
    {
        place (progressBar, 14, 18);
        place (progressLabel, 6, 18);
    }

    const auto buttonHeight = juce::jmin (r, 34);
    const auto buttonY = cardArea.getY() + 22 + r - buttonHeight;
    const auto w = juce::jmax (cardArea.getWidth() - 44, 0);
    auto right = cardArea.getX() + 22 + w;
    auto rest = w;

    if (primaryButton.isVisible())
    {
        const auto bw = juce::jmin (rest, juce::jmax (96, primaryButton.getBestWidthForHeight (34) + 24));
        right -= bw;
        rest -= bw;
        primaryButton.setBounds (right, buttonY, bw, buttonHeight);

        const auto gap = juce::jmin (10, rest);
        right -= gap;
        rest -= gap;
    }

    if (secondaryButton.isVisible())
    {
        const auto bw = juce::jmin (rest, juce::jmax (96, secondaryButton.getBestWidthForHeight (34) + 24));
        secondaryButton.setBounds (right - bw, buttonY, bw, buttonHeight);
    }
}

bool UpdateChecker::Overlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (secondaryButton.isVisible())
        {
            owner.closeCard();
        }
        else if (owner.state == checking || owner.state == downloading)
        {
            owner.closeCard();
        }
        else if (owner.state != verifying)
        {
            owner.state = hidden;
            setVisible (false);
        }
    }

    return true;
}

} // namespace orvane::update
