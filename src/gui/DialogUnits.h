// Dialog units: the dialog's sizes are given in quarters of the font's average character width
// and eighths of its line height, so that the dialog grows with the screen's font and scaling.
#pragma once

#include <QFont>
#include <QSize>

namespace vardel {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;  // horizontal dialog units to pixels
    int Y(int units) const;  // vertical dialog units to pixels
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

private:
    double m_charWidth;   // average width of the Latin letters, in pixels
    double m_charHeight;  // the font's line height, in pixels
};

}  // namespace vardel
