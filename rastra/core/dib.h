// The DIB handle model: the packed DIB in a movable global block and the view that
// every operation uses to reach a locked image's pixels (common/dib_view.h; the
// lock guard and the format facts are platform/owners.h's and
// platform/dib_format.h's).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/dib_view.h"
#include "platform/dib_format.h"
#include "platform/owners.h"
#include "platform/win32.h"

namespace rastra {

using win32::GlobalLockGuard;
using win32::IsDibDepth;
using win32::kInfoHeaderSize;
using win32::RowStride;

// The view every operation reaches a locked image's pixels through (Rastra's
// operations open it by its kWholeImage rule, the default), the sizes a header
// declares, and the colour area: common to Rastra, Tolva32 and the tool.
using common::ColourAreaSize;
using common::DeclaredDibSize;
using common::DibView;
using common::kSaturatedSize;
using common::PixelRowsSize;

// Carries an 8-bit source's colour table into a new image.
void CopyColorTable(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source);
// Gives a new 16- or 32-bit image the source's masks, or the defaults of its depth.
void CopyBitFields(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source);

}  // namespace rastra
