#pragma once
// The region a processing bracket hands out with its working bitmap.

// Columns x1 .. x2 - 1 and rows y1 .. y2 - 1 of the working bitmap.
struct TProcRegion {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool operator==(const TProcRegion&) const = default;
};
