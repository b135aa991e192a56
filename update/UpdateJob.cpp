#include "update/UpdateJob.h"

namespace orvane::update
{

UpdateJob::UpdateJob (std::function<void (UpdateJob&)> fnToRun, int jobId)
    : juce::Thread ("Orvane updater")
    , id (jobId)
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

void UpdateJob::setFolder (const juce::File& madeFolder)
{
    const juce::ScopedLock sl (folderLock);
    folder = madeFolder;
}

juce::File UpdateJob::getFolder() const
{
    const juce::ScopedLock sl (folderLock);
    return folder;
}

void UpdateJob::run()
{
    fn (*this);
}

} // namespace orvane::update
