#pragma once
// What a screen reader learns about a form: a frame (or a dialog, for a dialog border) named by
// its caption, modal while its modal loop runs.

class TForm;

namespace formaccessible {
// Gives the form its accessible interface. Called once by each form.
void Attach(TForm* form);
} // namespace formaccessible
