// The face layout reader, with the unit's own parameter ids and bindings.
#include "FuzzSupport.h"
#include "client/hw/face/HwFace.h"
#include "unit/Unit.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zqfuzz::initialiseJuce();
    // The unit and its known parameter ids are built once for the run, so each input costs only
    // the parse.
    static const auto unit = dided::makeUnit();
    static const auto known = orvane::hw::FaceLayout::paramIdsOf (unit);

    const auto layout = orvane::hw::FaceLayout::parse (zqfuzz::textOf (data, size), known, unit.face.bindings);
    // Whatever the text, each parsed control must hold finite geometry and counts within ±65536.
    for (const auto& control : layout.controls)
    {
        if (!std::isfinite (control.centre.x) || !std::isfinite (control.radius) ||
            !std::isfinite (control.strip.drawSize.x))
            zqfuzz::fail ("a number that is not finite");
        if (std::abs (control.frames) > 65536 || std::abs (control.positions) > 65536 ||
            std::abs (control.strip.count) > 65536)
            zqfuzz::fail ("a count beyond its bound");
    }
    return 0;
}
