#pragma once

#include <QString>

class TForm1;

// What Add takes from its three dialogs, each answer checked as soon as it
// is given. A refusal says what was wrong with what the user typed, in
// terms of computers and of the X and Y fields, and what would do.

// Far beyond any screen, yet leaving the label under the icon and the frame
// around it room within what the layer can draw (MaxCoordinate): nearer its
// edge the label could no longer be seen under its icon.
inline constexpr int MinPosition = -10000000;
inline constexpr int MaxPosition = 10000000;

// A computer's label is named after it, with this after the name.
extern const QString LabelSuffix;

// Throws EComponentError unless Name can name a new computer, and Name
// followed by LabelSuffix its label, on Form.
void CheckComputerName(const TForm1* Form, const QString& Name);

// The position typed into the Axis field ("X" or "Y"); throws EConvertError.
int AskPosition(const QString& Axis, const QString& Text);
