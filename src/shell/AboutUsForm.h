#pragma once

#include <QDialog>
#include <memory>

class WinMovable;

// The frameless about box: picture, product title and version, the home-page link (plain text
// when no web host is set) and a notice line with this year. Run with exec().
class AboutUsForm : public QDialog
{
    Q_OBJECT
public:
    explicit AboutUsForm(QWidget* parent = nullptr);
    ~AboutUsForm() override;

private:
    std::unique_ptr<WinMovable> m_movable;
};
