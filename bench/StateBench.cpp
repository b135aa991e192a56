// Budgets for the largest state blobs and preset files the readers accept: each restores and saves in under
// 50 ms, and the heap grows by less than ten times the input's size while it does. Each shape fills the size cap
// (1 MiB) in a different way: attributes up to their caps, children up to theirs, one long name, a full view.
#include "client/hw/processor/HwOutsideText.h"
#include "client/hw/processor/HwPresetFile.h"
#include "client/hw/processor/HwProcessor.h"
#include "tests/support/HostileShapes.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

//==============================================================================
// Heap bytes in use and their peak, counted for the whole program (an add per allocation).
namespace
{
std::atomic<long long> liveBytes{0}, peakBytes{0};

void* counted (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    const auto now = liveBytes.fetch_add ((long long) malloc_usable_size (p)) + (long long) malloc_usable_size (p);
    for (auto peak = peakBytes.load(); now > peak && !peakBytes.compare_exchange_weak (peak, now);)
    {
    }
    return p;
}

void uncounted (void* p) noexcept
{
    if (p != nullptr)
    {
        liveBytes.fetch_sub ((long long) malloc_usable_size (p));
        std::free (p);
    }
}
} // namespace

void* operator new (std::size_t size) { return counted (std::malloc (size == 0 ? 1 : size)); }
void* operator new[] (std::size_t size) { return counted (std::malloc (size == 0 ? 1 : size)); }
void operator delete (void* p) noexcept { uncounted (p); }
void operator delete[] (void* p) noexcept { uncounted (p); }
void operator delete (void* p, std::size_t) noexcept { uncounted (p); }
void operator delete[] (void* p, std::size_t) noexcept { uncounted (p); }

namespace
{
using orvane::hw::OutsideText;
using orvane::hw::PresetFile;
using orvane::hw::Processor;

/** The shape grown to just under the size cap by lengthening its padding values. */
juce::String filled (zqtest::Shape shape, int paddingValues)
{
    const auto target = (int) OutsideText::maximumTextBytes - 64;
    const auto base = (int) zqtest::documentOf (shape).getNumBytesAsUTF8();
    if (paddingValues > 0)
        shape.valueLength += (target - base) / paddingValues;
    else
        shape.nameLength += target - base;
    return zqtest::documentOf (shape);
}

juce::String shapeText (int which, bool preset)
{
    zqtest::Shape s;
    s.preset = preset;
    switch (which)
    {
        case 0: // attributes: 32 elements of about 250 each, close to the caps per element and in all
            s.rootAttributes = 248;
            s.junkChildren = 31;
            s.elementsWithAttributes = 31;
            return filled (s, 248 * 32);
        case 1: // children: the root's and the mappings' share, close to the cap per element and in all
            s.junkChildren = 2040;
            s.mappings = preset ? 0 : 1200;
            s.rootAttributes = 200;
            return filled (s, 200);
        case 2: // one name as long as the cap allows
            s.nameLength = 1;
            return filled (s, 0);
        case 4: // as "attributes", every name different
            s.rootAttributes = 248;
            s.junkChildren = 31;
            s.elementsWithAttributes = 31;
            s.uniqueNames = true;
            return filled (s, 248 * 32);
        default: // a view full of long texts (a preset has no view: its root's attributes instead)
            s.viewProperties = preset ? 0 : 250;
            s.rootAttributes = preset ? 250 : 0;
            return filled (s, 250);
    }
}

const char* shapeName (int which)
{
    const char* names[] = {"attributes", "children", "long name", "view", "unique names"};
    return names[which];
}

std::unique_ptr<Processor> makeProcessor()
{
    return std::unique_ptr<Processor> (dynamic_cast<Processor*> (createPluginFilter()));
}

void report (benchmark::State& state, size_t inputBytes, long long before)
{
    state.counters["input_kib"] = (double) inputBytes / 1024.0;
    state.counters["peak_heap_x_input"] = (double) (peakBytes.load() - before) / (double) inputBytes;
}

void restoreState (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = zqtest::blobOfText (shapeText ((int) state.range (0), false));
    auto p = makeProcessor();
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    if (p->parameter ("threshold")->convertFrom0to1 (p->parameter ("threshold")->getValue()) != -30.0f)
        state.SkipWithError ("the blob was not accepted");

    peakBytes = liveBytes.load();
    const auto before = peakBytes.load();
    for (auto _ : state)
        p->setStateInformation (blob.getData(), (int) blob.getSize());
    report (state, blob.getSize(), before);
    state.SetLabel (shapeName ((int) state.range (0)));
}

void saveState (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = zqtest::blobOfText (shapeText ((int) state.range (0), false));
    auto p = makeProcessor();
    p->setStateInformation (blob.getData(), (int) blob.getSize());

    peakBytes = liveBytes.load();
    const auto before = peakBytes.load();
    juce::MemoryBlock saved;
    for (auto _ : state)
    {
        saved.reset();
        p->getStateInformation (saved);
    }
    report (state, blob.getSize(), before);
    state.counters["saved_kib"] = (double) saved.getSize() / 1024.0;
    state.SetLabel (shapeName ((int) state.range (0)));
}

void loadPreset (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto file = folder.getFile().getChildFile ("Shape.hwvcapreset");
    file.replaceWithText (shapeText ((int) state.range (0), true), false, false, "\n");
    auto p = makeProcessor();
    if (!PresetFile::load (*p, file).ok)
        state.SkipWithError ("the preset was refused");

    peakBytes = liveBytes.load();
    const auto before = peakBytes.load();
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetFile::load (*p, file).ok);
    report (state, (size_t) file.getSize(), before);
    state.SetLabel (shapeName ((int) state.range (0)));
    folder.getFile().deleteRecursively();
}

void savePreset (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto file = folder.getFile().getChildFile ("Shape.hwvcapreset");
    file.replaceWithText (shapeText ((int) state.range (0), true), false, false, "\n");
    auto p = makeProcessor();
    PresetFile::load (*p, file);
    const auto copy = folder.getFile().getChildFile ("Copy.hwvcapreset");

    peakBytes = liveBytes.load();
    const auto before = peakBytes.load();
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetFile::save (*p, copy).ok);
    report (state, (size_t) file.getSize(), before);
    state.SetLabel (shapeName ((int) state.range (0)));
    folder.getFile().deleteRecursively();
}
} // namespace

BENCHMARK (restoreState)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (saveState)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (loadPreset)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (savePreset)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
