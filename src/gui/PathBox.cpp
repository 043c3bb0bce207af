#include "gui/PathBox.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vardel {
namespace {

// The few pixels a line edit keeps free on each side of its text.
constexpr int kTextMargin = 2;

}  // namespace

PathBox::PathBox(QWidget* parent) : QLineEdit(parent) {
    // A file dropped on the box is dropped on the window, which chooses it; it is not typed in.
    setAcceptDrops(false);
}

void PathBox::Show(const QString& whole, const QString& tooltip) {
    m_whole = whole;
    setToolTip(tooltip.isEmpty() ? whole : tooltip);
    setModified(false);
    Elide();
}

void PathBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    Elide();
}

void PathBox::focusInEvent(QFocusEvent* event) {
    Elide();
    QLineEdit::focusInEvent(event);
}

void PathBox::focusOutEvent(QFocusEvent* event) {
    // A pop-up (the box's own menu) leaves the editing where it was.
    if (event->reason() != Qt::PopupFocusReason && !TakeTyped()) Show(m_whole, toolTip());
    QLineEdit::focusOutEvent(event);
    Elide();
}

void PathBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Taken (or nothing typed), Enter goes on to the window, which presses OK; refused, it
    // stays here with the text to be corrected.
    if (TakeTyped()) {
        event->ignore();
    } else {
        event->accept();
    }
}

bool PathBox::TakeTyped() {
    if (!isModified() || isReadOnly()) return true;
    setModified(false);
    const bool taken = m_take && m_take(text());
    // Refused, the text counts as still typed: Enter or leaving hands it over again.
    if (!taken) setModified(true);
    return taken;
}

void PathBox::Elide() {
    // What is being typed is the user's; in focus, the whole text shows to be edited.
    if (isModified()) return;
    if (hasFocus()) {
        if (text() != m_whole) setText(m_whole);
        return;
    }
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
