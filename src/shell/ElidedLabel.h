#pragma once

#include <QLabel>
#include <QString>

// A one-line label that shows as much of its text as its width allows, ending in "…" when the
// text is cut, so that a long name never widens its window: it asks for no width of its own.
// text() is what is shown. GUI thread.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_fullText;
};
