#pragma once

#include <cmath>

namespace orvane::unit
{

/** One measured deviation of a hardware sample from the ideal engine. */
struct TableEntry
{
    const char* key;
    const char* role;
    const char* source;
    const char* target;
    int mode; // 0: the value multiplies; anything else: it adds
    double common[4];
    double left[4];
    double right[4];
};

/** A unit's calibration table: one entry per measured deviation, values per variant. */
struct Table
{
    const char* name;
    const TableEntry* entries;
    int count;
    int reserved;
    int flags; // bit 0: same values on both channels
};

/** The identity of an entry's mode: what leaves a value unchanged. */
inline double identityOf (const TableEntry& entry) noexcept
{
    return entry.mode == 0 ? 1.0 : 0.0;
}

} // namespace orvane::unit

namespace orvane::hw
{

/** The output stage every hardware sample has (static gain and coupling high-pass, per channel),
    and the control deviations the port asks about. In reference mode it steps aside. */
class UnitLayer
{
public:
    explicit UnitLayer (const unit::Table& table);

    void prepare (double sampleRate);
    void reset();
    void process (float* left, float* right, int count) noexcept;

    /** Picks the widest build of the coupling filters the processor runs; done once while the library loads. */
    static bool widenCoupling() noexcept;

    /** The value of an entry for a channel (0 left, 1 right, -1 the common list) at the selected variant. */
    double entryValue (int entryIndex, int channel) const noexcept;

    const unit::Table& getTable() const noexcept { return table; }
    int getVariant() const noexcept { return variant; }
    void setReference (bool shouldBeReference) noexcept { reference = shouldBeReference; }
    bool isReference() const noexcept { return reference; }
    bool isCouplingOn() const noexcept { return couplingOn; }
    double getGain (int channel) const noexcept { return channel == 0 ? gainLeft : gainRight; }
    double getCorner (int channel) const noexcept { return channel == 0 ? cornerLeft : cornerRight; }

private:
    /** First-order high-pass, transposed direct form, double precision. */
    struct Filter
    {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0;
        double state = 0.0;

        void setHighPass (double sampleRate, double corner) noexcept;
        double process (double x) noexcept
        {
            // The next state, b1 x - a1 y, with y expanded: it then waits on one product, not three.
            const double y = b0 * x + state;
            state = (b1 - a1 * b0) * x - a1 * state;
            return y;
        }
        // Below this a state only feeds denormals in silence; a state that is not finite is cleared.
        void snapToZero() noexcept
        {
            if (!(std::abs (state) >= 1e-8 && std::isfinite (state)))
                state = 0.0;
        }
    };

    void processChannel (float* samples, int count, Filter& filter, double gain) noexcept;
    template <bool withRight>
    void coupleBoth (float* left, float* right, int count) noexcept;

    using CoupleBoth = void (*) (UnitLayer&, float* left, float* right, int count) noexcept;
    static void coupleBothPlain (UnitLayer&, float* left, float* right, int count) noexcept;
    static void coupleBothWide (UnitLayer&, float* left, float* right, int count) noexcept;
    static CoupleBoth coupleBothChosen;

    const unit::Table& table;
    int variant = 1;
    bool sameForBoth = false;
    bool reference = false;
    int gainEntry = -1;
    int couplingEntry = -1;
    double gainLeft = 1.0, gainRight = 1.0;
    double cornerLeft = 0.0, cornerRight = 0.0;
    Filter filterLeft, filterRight;
    bool couplingOn = false;
};

} // namespace orvane::hw
