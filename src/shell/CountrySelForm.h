#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

class QLineEdit;
class QListWidget;
class WinMovable;

// The modal dialog in which the user names a device's home country. It lists every country of
// the country table as "name (+code)", filters as the user types, asks for confirmation and gives
// the chosen mobile country code; a country without one is not listed. Normally the only way out
// is a confirmed choice; when the table could not be read (an error box says why) a Cancel button,
// Escape and close also leave, and selectedMcc stays empty. GUI thread; built on the caller's
// stack.
class CountrySelForm : public QDialog
{
    Q_OBJECT
public:
    explicit CountrySelForm(QWidget* parent = nullptr);
    ~CountrySelForm() override;

    QString selectedMcc;
    QList<QPair<QString, QString>> countryEntries; // (mcc, display text), in query order

    bool loadFailed() const { return m_loadFailed; }

public slots:
    void kwinput(const QString& keyword);
    void accept() override;
    void reject() override;

private:
    void loadCountries();

    QLineEdit* m_txtKW;
    QListWidget* m_ltCountries;
    std::unique_ptr<WinMovable> m_movable;
    bool m_loadFailed = false;
};
