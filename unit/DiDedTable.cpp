/*
 * Defines the DiDed calibration table: five entries, each with two identifiers, a source tag, a
 * label, a numeric field and three sets of four values. The port reads entries 0, 1 and 2 by
 * position as threshold, ratio and side-chain filter, so their order must stay as it is.
 */
#include "unit/DiDedTable.h"

namespace orvane::unit::tables::DiDed
{

// Measured deviations of hardware sample 1 from the ideal engine; variant 0 is the identity.
const TableEntry entries[5] = {
    {"comp_threshold",
     "comp.threshold",
     "reveng/zEVure",
     "threshold",
     1,
     {0, 0.245, 0, 0},
     {0, 0.245, 0, 0},
     {0, 0.245, 0, 0}},
    {"comp_ratio",
     "comp.ratio",
     "reveng/zEVure",
     "ratio",
     0,
     {1, 1.00686, 1, 1},
     {1, 1.00686, 1, 1},
     {1, 1.00686, 1, 1}},
    {"comp_sidechain",
     "comp.sidechain",
     "reveng/zEVure",
     "hpf",
     0,
     {1, 0.99628, 1, 1},
     {1, 0.99628, 1, 1},
     {1, 0.99628, 1, 1}},
    {"output_gain",
     "static.gain",
     "reveng/zEVure",
     "output (always on)",
     1,
     {0, 0.015, 0, 0},
     {0, 0.026, 0, 0},
     {0, 0.016, 0, 0}},
    {"output_coupling",
     "static.lf",
     "reveng/zEVure",
     "output coupling (always on)",
     5,
     {0, 0.7449, 0, 0},
     {0, 0.7595, 0, 0},
     {0, 0.724, 0, 0}},
};

const Table table{"DiDed", entries, 5, 0, 0};

} // namespace orvane::unit::tables::DiDed
