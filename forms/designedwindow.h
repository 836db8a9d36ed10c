#pragma once

class QWidget;

// Gives a window of ours the look and place of its form description: the 11-pixel font, the
// button-face background, labels sized to their texts, and the designed position and outer
// size (frame included), read from the form's "designedGeometry" property.
void setUpDesignedWindow(QWidget *window);
