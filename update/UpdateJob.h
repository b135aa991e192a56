#pragma once

#include "update/Connection.h"
#include "update/DownloadFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orvane::update
{

class UpdateChecker;

/** One worker job of the update flow on its own thread, with its own connection. Deleting it cancels the
    connection and waits for the thread to end. It reaches its checker only through the weak reference it was
    given, so it may outlive the checker. */
class UpdateJob : public juce::Thread
{
public:
    UpdateJob (std::function<void (UpdateJob&)> fn, int id, juce::WeakReference<UpdateChecker> owner);
    ~UpdateJob() override;
    void run() override;

    const int id;
    const juce::WeakReference<UpdateChecker> owner;
    Connection connection;

    /** The folder a download job made; a download stopped by the user takes it with it. */
    void setFolder (std::shared_ptr<DownloadFolder> madeFolder);
    std::shared_ptr<DownloadFolder> getFolder() const;

private:
    std::function<void (UpdateJob&)> fn;
    juce::CriticalSection folderLock;
    std::shared_ptr<DownloadFolder> folder;

    JUCE_DECLARE_NON_COPYABLE (UpdateJob)
};

} // namespace orvane::update
