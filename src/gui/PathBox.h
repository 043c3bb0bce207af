// A box that shows a path, or what stands for several, and takes one typed or pasted in: too
// long for the box, the path is cut in the middle, where the folders between the start and the
// name matter least, and the whole of it is the tooltip; in focus, the whole of it shows, to be
// edited.
#pragma once

#include <QLineEdit>
#include <functional>

namespace vardel {

class PathBox : public QLineEdit {
public:
    // Handed what the user typed when the user is done with it (Enter, or the focus leaving);
    // says whether it was taken. A text refused on Enter stays to be corrected; one refused as
    // the focus leaves gives way to what the box showed before.
    using Taker = std::function<bool(const QString& typed)>;

    explicit PathBox(QWidget* parent = nullptr);

    void SetTaker(Taker take) { m_take = std::move(take); }
    // `whole` is shown as far as it fits; `tooltip` defaults to `whole`.
    void Show(const QString& whole, const QString& tooltip = {});
    void Clear() { Show({}); }
    const QString& Whole() const { return m_whole; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Elide();
    // Hands an edited text to the taker; true when there was none to hand or it was taken.
    bool TakeTyped();

    QString m_whole;
    Taker m_take;
};

}  // namespace vardel
