#pragma once

class QLabel;
class QString;
class QWidget;

namespace ui {

// Links a box to the label that names it on the screen, so that a screen reader announces the
// box by that label: the label becomes the box's buddy and the box's accessible name is the
// label's text without its closing colon. Where one label names several boxes ("Grad, Drzava:"),
// each box gets its own part as name (partName) and only the first is the label's buddy.
void nameBoxByLabel(QWidget *box, QLabel *label, const QString &partName);
void nameBoxByLabel(QWidget *box, QLabel *label);

// The text a label gives a box as its accessible name: "Datum:" names "Datum".
QString accessibleLabelText(const QString &labelText);

} // namespace ui
