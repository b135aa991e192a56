#pragma once

namespace zqtest
{

/** Counts heap allocations and mutex locks made by the current thread while an instance lives. */
class RealtimeProbe
{
public:
    RealtimeProbe();
    ~RealtimeProbe();

    int allocations() const;
    int locks() const;

    /** False when the build cannot intercept the allocator (sanitizer builds). */
    static bool canCountAllocations();
};

} // namespace zqtest
