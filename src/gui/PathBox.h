// A read-only box that shows a path, or what stands for several: too long for the box, it is
// cut in the middle, where the folders between the start and the name matter least, and the
// whole of it is the tooltip.
#pragma once

#include <QLineEdit>

namespace vardel {

class PathBox : public QLineEdit {
public:
    explicit PathBox(QWidget* parent = nullptr);

    // `whole` is shown as far as it fits; `tooltip` defaults to `whole`.
    void Show(const QString& whole, const QString& tooltip = {});
    void Clear() { Show({}); }
    const QString& Whole() const { return m_whole; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_whole;
};

}  // namespace vardel
