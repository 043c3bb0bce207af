#include "gui/PathBox.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vardel {
namespace {

// The few pixels a line edit keeps free on each side of its text.
constexpr int kTextMargin = 2;

}  // namespace

PathBox::PathBox(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void PathBox::Show(const QString& whole, const QString& tooltip) {
    m_whole = whole;
    setToolTip(tooltip.isEmpty() ? whole : tooltip);
    Elide();
}

void PathBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    Elide();
}

void PathBox::Elide() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    const int width = room.width() - margins.left() - margins.right() - 2 * kTextMargin;
    setText(fontMetrics().elidedText(m_whole, Qt::ElideMiddle, width));
    // The start of the path stays in view, not wherever the cursor was left.
    setCursorPosition(0);
}

}  // namespace vardel
