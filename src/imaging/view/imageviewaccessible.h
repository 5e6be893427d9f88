#pragma once
// What a screen reader learns about an image view: an image named in its form's layout, whose
// description says what it holds and is announced again when that changes.

#include <QString>

class TImageView;

namespace imageviewaccessible {

// "640 × 480 picture, selection 100 × 50 at 10, 20, modern storage", or "blank 305 × 377, legacy
// storage" while the view holds nothing but its background colour.
QString Description(const TImageView& view);

// "Selection 100 × 50 at 10, 20", "Selection within 100 × 50 at 10, 20" for any other shape, or
// empty without a selection.
QString SelectionText(const TImageView& view);

// Gives the view its accessible interface and announces description changes to assistive
// technology. Called once by each view.
void Attach(TImageView* view);

} // namespace imageviewaccessible
