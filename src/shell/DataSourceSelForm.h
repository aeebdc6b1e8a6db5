#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QComboBox;
class QLabel;
class WinMovable;

// One entry offered by DataSourceSelForm: its icon resource, caption and the opaque value handed
// back when it is chosen (callers pass a tree node).
struct _DataSourceItem
{
    _DataSourceItem(const QString& icon, const QString& caption, void* value)
        : iconPath(icon), name(caption), data(value)
    {
    }
    QString iconPath;
    QString name;
    void* data = nullptr;
};

// The modal dialog in which the user picks one entry of a list the caller builds, usually the
// target device of a transfer. GUI thread; built on the caller's stack and run once.
class DataSourceSelForm : public QDialog
{
    Q_OBJECT
public:
    explicit DataSourceSelForm(QWidget* parent = nullptr);
    ~DataSourceSelForm() override;

    // Shows PROMPT and the entries (the only one preselected, none of several), runs the dialog
    // and gives the chosen entry's value, or null when the user cancelled.
    void* setSources(const QString& prompt, const QList<_DataSourceItem>& items);

public slots:
    void onBtnOkPressed();

private:
    QLabel* m_lbSelDevice;
    QComboBox* m_cbDevice;
    std::unique_ptr<WinMovable> m_movable;
};
