#include "gui/DialogUnits.h"

#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace vardel {
namespace {

// The average over the 52 Latin letters, not the font's own "average" figure: it is what dialog
// units have always been measured with, and it does not depend on the font's digits or symbols.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr double kAlphabetLength = 52;

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    m_charWidth = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / kAlphabetLength;
    m_charHeight = metrics.height();
}

int DialogUnits::X(int units) const { return static_cast<int>(std::lround(units * m_charWidth / 4)); }

int DialogUnits::Y(int units) const { return static_cast<int>(std::lround(units * m_charHeight / 8)); }

}  // namespace vardel
