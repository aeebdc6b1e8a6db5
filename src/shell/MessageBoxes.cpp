#include "MessageBoxes.h"

#include "AppInfo.h"
#include "DataFolders.h"
#include "ErrorReport.h"
#include "MobileDeviceSession.h"
#include "OffGuiThread.h"
#include "ShellSettings.h"
#include "WinMovable.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

// A box lays out its text again for every size it tries; tens of kilobytes in one box take
// seconds. The report still carries the whole text.
constexpr qsizetype kMaxShownErrorChars = 4000;

QString shortenForBox(const QString& text)
{
    if (text.size() <= kMaxShownErrorChars)
        return text;
    qsizetype cut = kMaxShownErrorChars;
    if (text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" \u2026");
}

// The device layer writes its own texts with markup for these boxes, at the end of what a worker
// wraps around them; every other text is shown as it is.
QString exceptionTextHtml(const QString& rawText)
{
    const qsizetype markup = mobiledevice_markup_text_at(rawText);
    if (markup < 0)
        return plainTextToHtml(shortenForBox(rawText));
    return plainTextToHtml(shortenForBox(rawText.left(markup))) + rawText.mid(markup);
}

} // namespace

QString productTitle()
{
    return QCoreApplication::translate("QObject", appinfo::kProductName);
}

QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, productTitle(), text);
    box.setTextFormat(Qt::RichText);
    // A box's label would open its links itself; they go through the program's one opener.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setOpenExternalLinks(false);
        QObject::connect(label, &QLabel::linkActivated, &box, [](const QString& link) { shellOpen(link); });
    }
    const std::unique_ptr<WinMovable> movable = makeFrameless(&box);
    for (QMessageBox::StandardButton button :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel}) {
        if (buttons.testFlag(button))
            box.addButton(button);
    }
    const ScopedGuiWait wait;
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString plainTextToHtml(const QString& text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    html.replace(QLatin1Char('\r'), QStringLiteral("<br/>"));
    return html;
}

QString errorTemplate(const QString& htmlText)
{
    QString text = QStringLiteral("An Error Occurred. <br/><br/>%1<br/><br/>").arg(htmlText);
    const QString email = shell::supportEmail();
    if (!email.isEmpty())
        text += QStringLiteral(" Or you can contact %1 for help.").arg(email.toHtmlEscaped());
    return text;
}

void showErrorMessage(const QString& htmlText, const QString& reportText)
{
    showMessageBox(QMessageBox::Critical, errorTemplate(htmlText), QMessageBox::Ok);
    sendErrorReport(reportText);
}

void showErrorMessage(const QString& text)
{
    showErrorMessage(text, text);
}

void showErrorMessageAndReport(const QString& text)
{
    showMessageBox(QMessageBox::Critical, text, QMessageBox::Ok);
    sendErrorReport(text);
}

void showExceptionMessage(const QString& rawText)
{
    showErrorMessage(exceptionTextHtml(rawText), rawText);
}

void showInfoMessage(const QString& text)
{
    showMessageBox(QMessageBox::Information, text, QMessageBox::Ok);
}

void showWarningMessage(const QString& text)
{
    showMessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
}

bool askYesNo(const QString& text)
{
    return showMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
