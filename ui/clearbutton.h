#pragma once

class QLineEdit;

// The cross at the end of a search field: shown while there is text, a click empties the field
// (reported as an edit, as typing it away would be). Drawn from the program's own icons rather
// than the style's, whose standard icon looks up the desktop icon theme on first use.
void addClearButton(QLineEdit *edit);
