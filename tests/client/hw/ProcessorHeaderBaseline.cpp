// Only the header the processor derives from: what including it costs every file, whatever the file does.
#include <juce_audio_processors/juce_audio_processors.h>
