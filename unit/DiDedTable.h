/*
 * Declares the DiDed calibration entries and the table the port loads.
 */
#pragma once

#include "client/hw/processor/HwUnitLayer.h"

namespace orvane::unit::tables::DiDed
{
extern const TableEntry entries[5];
extern const Table table;
} // namespace orvane::unit::tables::DiDed
