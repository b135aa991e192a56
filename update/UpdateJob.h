#pragma once

#include "update/Connection.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace orvane::update
{

/** One worker job of the update flow on its own thread, with its own connection. Deleting it cancels the
    connection and waits for the thread to end. */
class UpdateJob : public juce::Thread
{
public:
    UpdateJob (std::function<void (UpdateJob&)> fn, int id);
    ~UpdateJob() override;
    void run() override;

    const int id;
    Connection connection;

    /** The folder a download job made; a download stopped by the user takes it with it. */
    void setFolder (const juce::File& madeFolder);
    juce::File getFolder() const;

private:
    std::function<void (UpdateJob&)> fn;
    juce::CriticalSection folderLock;
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (UpdateJob)
};

} // namespace orvane::update
