// The look every window shares: colours written as Windows colour values,
// the desktop's UI font at the layout's sizes, and where the artwork lives.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFocusEvent;

#include <cstdint>

namespace qv {

// A Windows colour value 0x00BBGGRR (blue in the high byte) as a QColor.
QColor FromColorRef(uint32_t bbggrr);

// The fonts of the layout. The layout names the faces "Segoe UI",
// "Segoe UI Semibold" and "Trebuchet MS" with a height in layout pixels (the
// font's cell height, as the layout's label rectangles expect: a height-20
// font fills a 20-pixel line). Every face maps to the desktop's general UI
// font (a "Semibold" face to its demi-bold weight), sized so its letters look
// as large as the named face's would at that height. Sizes are in logical
// pixels, so Qt's device pixel ratio carries them to the screen's resolution
// together with the layout's positions.
QFont UiFont(int height, const QString& face = QStringLiteral("Segoe UI"));

// Whether a control that just got the focus shows it: always, except after a
// mouse click (the pointer shows where the user is). A focus given by the
// program (the main button of a stage, the safe answer of a question) shows
// too, because Enter and Space act on it. Coming back to the window keeps
// what the control showed before (`before`).
bool ShowsFocusAfter(const QFocusEvent& event, bool before);

// The resource path of a piece of artwork: "button-normal" becomes
// ":/images/button-normal.svg"; a name that already is a path (it starts
// with ':' or '/') is kept as it is. Makes sure the program's resources are
// registered.
QString ImagePath(const QString& name);

}  // namespace qv
