#pragma once

#include "BoxCatcher.h"
#include "ImportFixture.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "QueuedClicks.h"
#include "SampleDeviceWindow.h"
#include "ToolbarClick.h"
#include "TreeCounts.h"
#include "WindowImport.h"
#include "WindowSettle.h"
#include "WorkerTestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <utility>

// The main window of the queued-click tests, used as a user uses it: the sample simulated device,
// the local database "Ann's iPhone-backup" imported through Menu > Import from iTunes, and a second
// iTunes backup, of a British phone with other people ("Bob's iPhone"), which takes messages
// exported into a backup. Nodes are clicked in the tree and commands on their tool buttons.
class QueuedClickWindow
{
public:
    static QString databaseName() { return QStringLiteral("Ann's iPhone-backup"); }
    static QString otherBackupName() { return QStringLiteral("Bob's iPhone"); }

    // Writes both backups, opens the window and imports Ann's; the error, empty on success.
    QString start()
    {
        if (!m_tmp.isValid())
            return QStringLiteral("no temporary folder");
        const QString backups = m_tmp.filePath(QStringLiteral("backups"));
        qputenv("HC_BACKUP_ROOT", backups.toUtf8());
        QString error;
        for (const auto& [folder, name] :
             {std::pair<QString, QString>{QStringLiteral("ann"), QStringLiteral("Ann's iPhone")},
              std::pair<QString, QString>{QStringLiteral("bob"), otherBackupName()}}) {
            const QString source = m_tmp.filePath(folder + QStringLiteral("-source"));
            error = folder == QLatin1String("ann")
                        ? importfixture::makeSource(source)
                        : importfixture::makeNationalSource(source, QStringLiteral("gb"), QStringLiteral("gb"));
            if (!error.isEmpty())
                return error;
            workertest::generateBackup(
                source, backups + QLatin1Char('/') + folder, false, &error,
                {QStringLiteral("--name"), name, QStringLiteral("--product-version"), QStringLiteral("9.3.6")});
            if (!error.isEmpty())
                return error;
        }
        if (!m_sample.start(&error))
            return error;
        // The chooser lists Ann's backup first: the import takes the first one.
        const QStringList boxes = importFirstBackup(*window());
        if (boxes.value(boxes.size() - 1) != QLatin1String("Successfully imported data from iTunes Backup."))
            return QStringLiteral("import: ") + boxes.join(QStringLiteral(" / "));
        return database() ? QString() : QStringLiteral("no database node");
    }

    SampleDeviceWindow& sample() { return m_sample; }
    const SampleDeviceWindow& sample() const { return m_sample; }
    MainWindow* window() const { return m_sample.window(); }
    // A folder of the test's own.
    QString scratch(const QString& name) const { return m_tmp.filePath(name); }

    _LocalDbItemNode* database() const { return static_cast<_LocalDbItemNode*>(m_sample.sourceNamed(databaseName())); }
    QString store(const char* name) const
    {
        return database()->folder.absolutePath() + QLatin1Char('/') + QLatin1String(name);
    }
    QString otherBackupSms() const
    {
        return m_tmp.filePath(QStringLiteral("backups/bob/3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
    }

    static AbsTreeItemModel::_ItemNode* child(AbsTreeItemModel::_ItemNode* parent, int type)
    {
        for (auto* node : parent->children)
            if (node->type == type)
                return node;
        return nullptr;
    }

    // Clicks INDEX of VIEW as the user does, scrolled into sight first; true when it is selected.
    static bool clickRow(QAbstractItemView* view, const QModelIndex& index)
    {
        view->scrollTo(index);
        // The click may build a page that changes the model (a node removed meanwhile).
        const QPersistentModelIndex clicked(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return clicked.isValid() && view->selectionModel()->isSelected(clicked);
    }

    // Clicks the node in the tree as the user does, unfolding its parents first.
    void clickNode(AbsTreeItemModel::_ItemNode* node) const
    {
        MyTreeView* tree = window()->tree();
        const QModelIndex index = window()->model()->indexOfNode(node);
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            tree->expand(p);
        clickRow(tree, index);
    }

    // The category's page, clicked open; the boxes a device page opens on its way are answered.
    AbsMainForm* open(AbsTreeItemModel::_ItemNode* source, int type) const
    {
        BoxCatcher boxes;
        clickNode(source);
        if (!settleWindow(*window()))
            return nullptr;
        AbsTreeItemModel::_ItemNode* node = child(source, type);
        if (!node)
            return nullptr;
        clickNode(node);
        if (!settleWindow(*window()))
            return nullptr;
        return window()->model()->nodeOf(window()->tree()->currentIndex()) == node ? window()->currentPage() : nullptr;
    }

    // The page's tool-bar action with this text (a replaced page's actions stay, hidden, until the
    // page goes); null when there is none.
    QAction* toolbarAction(const QString& text) const { return visibleToolbarAction(*window(), text); }

    // Clicks the tool button; true when it was there, enabled, and is still there once the command
    // it ran has returned.
    bool clickToolbar(const QString& text) const
    {
        QAction* action = toolbarAction(text);
        QWidget* button = action ? window()->toolBar()->widgetForAction(action) : nullptr;
        if (!button || !button->isEnabled())
            return false;
        const QPointer<QWidget> clicked = button;
        QTest::mouseClick(button, Qt::LeftButton);
        return clicked;
    }

    // Runs COMMAND as the user does: "menu:" and an entry of VIEW's context menu, opened on its
    // current row (DRIVER clicks the entry), or a tool button's text. False when the tool button
    // is missing, disabled, or went with its command.
    bool runCommand(const QString& command, QAbstractItemView* view, QueuedClickDriver& driver) const
    {
        if (!command.startsWith(QLatin1String("menu:")))
            return clickToolbar(command);
        driver.menuEntry = command.mid(5);
        const QPoint at = view->visualRect(view->currentIndex()).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
        return true;
    }

    // Posts what the device library sends when DEVICE goes: a queued call of the window's slot.
    std::function<void()> removal(const _IOSDeviceItemNode* device) const
    {
        return [window = window(), handle = device->device.device] {
            QMetaObject::invokeMethod(window, "iosDeviceDisconnected", Qt::QueuedConnection, Q_ARG(void*, handle));
        };
    }

private:
    QTemporaryDir m_tmp;
    SampleDeviceWindow m_sample;
};
