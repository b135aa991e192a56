#include "update/UpdateJob.h"

#include "update/UpdateChecker.h"

namespace orvane::update
{

UpdateJob::UpdateJob (std::function<void (UpdateJob&)> fnToRun, int jobId, juce::WeakReference<UpdateChecker> checker)
    : juce::Thread ("Orvane updater")
    , id (jobId)
    , owner (std::move (checker))
    , fn (std::move (fnToRun))
{
}

UpdateJob::~UpdateJob()
{
    // The checker deletes a job only after asking it to end; this waits for its last step to finish.
    signalThreadShouldExit();
    connection.cancel();
    stopThread (-1);
}

void UpdateJob::setFolder (std::shared_ptr<DownloadFolder> madeFolder)
{
    const juce::ScopedLock sl (folderLock);
    folder = std::move (madeFolder);
}

std::shared_ptr<DownloadFolder> UpdateJob::getFolder() const
{
    const juce::ScopedLock sl (folderLock);
    return folder;
}

void UpdateJob::run()
{
    fn (*this);
}

} // namespace orvane::update
