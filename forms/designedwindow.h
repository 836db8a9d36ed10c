#pragma once

#include <QFont>

class QWidget;

// The font of the design: "MS Sans Serif" with a character height of 11 pixels. fontconfig puts
// an installed sans-serif with Cyrillic in its place.
QFont designedFont();

// Gives a window of ours the look and place of its form description: the 11-pixel font, the
// button-face background, labels sized to their texts, and the designed position and outer
// size (frame included), read from the form's "designedGeometry" property.
void setUpDesignedWindow(QWidget *window);
