// A message of 100 million characters in a local database: its Messages page, opened through the
// main window, comes while a GUI timer keeps firing and with bounded memory; the list, its tool
// tip, the search and the bubble view use a cut part of the text and say so; the store keeps the
// whole text, and the exports from the page's command write all of it as the generator wrote it.
#include "BoxCatcher.h"
#include "BubbleViewMgr.h"
#include "GapMeter.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "PagesRegistry.h"
#include "SMSMainForm.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "WindowSettle.h"

#include <DataFolders.h>
#include <FileDialogs.h>

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

constexpr qint64 kCharacters = 100000000;
const QString kDatabase = QStringLiteral("Long texts");

// The process's peak resident size in MiB (VmHWM); -1 when /proc does not say.
qint64 peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

// Runs python3 on SCRIPT with ARGS; its standard output as JSON (empty on failure).
QJsonObject runPython(const char* script, const QStringList& args)
{
    QProcess p;
    p.start(testenv::python(), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Writes the database with the generator and gives the huge text's length in UTF-16 units.
const char kWrite[] = "import json, subprocess, sys\n"
                      "src, folder, n = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
                      "subprocess.run([sys.executable, src + '/tools/sampledata/smsdb.py', folder, '--layout',\n"
                      "                'local', '--huge-text', str(n)], check=True)\n"
                      "sys.path.insert(0, src + '/tools/sampledata')\n"
                      "import smsdb\n"
                      "count, rest = divmod(n, len(smsdb.HUGE_PATTERN))\n"
                      "pairs = lambda s: sum(1 for c in s if ord(c) > 0xFFFF)\n"
                      "units = n + count * pairs(smsdb.HUGE_PATTERN) + pairs(smsdb.HUGE_PATTERN[:rest])\n"
                      "print(json.dumps({'units': units}))\n";

// Whether an export holds the whole text as its format renders it (the text file: emoji as
// "[EMOJI]", line breaks as blanks, the line ended after it; the HTML page: "<br/>" and emoji
// pictures, closing the bubble), and whether it says anything was cut.
const char kCheck[] = "import glob, json, sys\n"
                      "src, target, kind, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
                      "sys.path.insert(0, src + '/tools/sampledata')\n"
                      "import smsdb\n"
                      "pattern = smsdb.HUGE_PATTERN\n"
                      "count, rest = divmod(n, len(pattern))\n"
                      "if kind == 'txt':\n"
                      "    render = lambda s: s.replace('\\U0001F604', '[EMOJI]').replace('\\n', ' ')\n"
                      "    files, before, after = [target + '.txt'], b'', b'\\r\\n'\n"
                      "else:\n"
                      "    render = lambda s: s.replace('\\n', '<br/>').replace(\n"
                      "        '\\U0001F604', '<img src=\"emoji/1F604.png\" />')\n"
                      "    files = glob.glob(target + '-html/*.html')\n"
                      "    before, after = b'bottom_right\"></div>', b'</div>'\n"
                      "whole = before + (render(pattern) * count + render(pattern[:rest])).encode() + after\n"
                      "found = cut = False\n"
                      "for name in files:\n"
                      "    data = open(name, 'rb').read()\n"
                      "    found = found or whole in data\n"
                      "    cut = cut or b'(cut:' in data\n"
                      "print(json.dumps({'files': len(files), 'found': found, 'cut': cut}))\n";

} // namespace

class TestHugeMessageText : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;
    qint64 m_units = 0; // the huge text's length in UTF-16 units

    _LocalDbItemNode* database() const
    {
        for (auto* node : m_window->model()->rootLocalDb()->children)
            if (node->type == NODE_LOCALDB && node->text == kDatabase)
                return static_cast<_LocalDbItemNode*>(node);
        return nullptr;
    }

    // Clicks the node in the tree as the user does, unfolding its parents first.
    void click(AbsTreeItemModel::_ItemNode* node)
    {
        QTreeView* tree = m_window->tree();
        const QModelIndex index = m_window->model()->indexOfNode(node);
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            tree->expand(p);
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }

    // The database's Messages page, clicked open.
    SMSMainForm* openMessages()
    {
        click(database());
        if (!settleWindow(*m_window))
            return nullptr;
        AbsTreeItemModel::_ItemNode* messages = nullptr;
        for (auto* child : database()->children)
            if (child->type == NODE_SMS)
                messages = child;
        if (!messages)
            return nullptr;
        click(messages);
        if (!settleWindow(*m_window))
            return nullptr;
        return qobject_cast<SMSMainForm*>(m_window->currentPage());
    }

    static int hugeRow(const QAbstractItemModel* model)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto* m = static_cast<const _MsgMessage*>(model->index(row, 0).internalPointer());
            if (m && m->guid == QLatin1String("HUGE-TEXT"))
                return row;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        static Translator translator;
        QVERIFY(translator.loadEnglish());
        QCoreApplication::installTranslator(&translator);
        pages::registerPages();
        qunsetenv("HC_SIMULATED_DEVICES");
        const QJsonObject written =
            runPython(kWrite, {testenv::sourceDir(), localDatabasesDir().absoluteFilePath(kDatabase),
                               QString::number(kCharacters)});
        m_units = written.value(QStringLiteral("units")).toInteger();
        QVERIFY(m_units > kCharacters);
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1100, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(database());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        filedialogs::setChooser({});
    }

    // The page comes with the GUI timer firing all along and memory of about one copy of the
    // text; the list cell, its tool tip and the bubble show a bounded part and the cut note.
    void pageAnswersWithBoundedText()
    {
        BoxCatcher boxes;
        GapMeter meter;
        SMSMainForm* page = openMessages();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->bubbleView()->isLoading(), 60000);
        auto* list = page->findChild<MyTreeView*>(QStringLiteral("treeViewSMS"));
        const int row = hugeRow(list->model());
        QVERIFY(row >= 0);
        const QModelIndex content = list->model()->index(row, 3);
        list->scrollTo(content);
        list->viewport()->grab(); // the row painted, as the user sees it
        const QString tip = content.data(Qt::ToolTipRole).toString();
        // The search looks at what the list shows.
        auto* keyword = page->findChild<QLineEdit*>(QStringLiteral("txtSMSKeyword"));
        QTest::keyClicks(keyword, QStringLiteral("the reads"));
        QTest::keyClick(keyword, Qt::Key_Return);
        QCOMPARE(list->currentIndex().row(), row);
        QTest::qWait(100);
        const qint64 longest = meter.longest();
        const qint64 peak = peakMiB();
        qInfo("longest GUI pause %lld ms, peak resident size %lld MiB", longest, peak);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total: 7"));

        const QString note = QStringLiteral("\u2026 (cut: %1 characters in all)").arg(kCharacters);
        const QString shown = content.data().toString();
        QVERIFY(shown.startsWith(QStringLiteral("A very long message [EMOJI] goes on and on, and on; K\u00e4the")));
        QVERIFY2(shown.endsWith(note), qPrintable(shown.right(80)));
        QVERIFY(shown.size() < 2 * kShownTextLimit);
        QCOMPARE(tip, shown);
        const QString bubble = page->bubbleView()->pageText();
        QVERIFY(bubble.contains(QLatin1String("A very long message <img src=\"emoji/1F604.png\" /> goes on")));
        QVERIFY(bubble.contains(note));
        QVERIFY(bubble.size() < 10 * kShownTextLimit);
        // Copies and exports work on the store, which keeps the whole text.
        const auto* huge = static_cast<const _MsgMessage*>(list->model()->index(row, 0).internalPointer());
        QCOMPARE(huge->text.size(), m_units);

#if !defined(__SANITIZE_THREAD__)
        // The thread sanitizer slows every step several times over and keeps shadow memory for every
        // byte, so neither figure says anything about the program there; the other builds check them.
        // The whole text through the views' steps kept the GUI thread for half a minute. What is left
        // takes well under a second (the most: the tree's count, which reads the text's pages).
        QVERIFY2(longest < 5000, qPrintable(QStringLiteral("%1 ms without a GUI timer tick").arg(longest)));
        // The text is 200 MB in memory, and its UTF-8 form 100 MB while it is read; each further whole
        // copy would add as much again (the page took 1.7 GB). About 400 MiB here, 700 MiB under the
        // address sanitizer, which keeps freed blocks for a while.
        QVERIFY2(peak > 0 && peak < 1200, qPrintable(QStringLiteral("peak resident size %1 MiB").arg(peak)));
#endif
    }

    // The page's export command writes the whole text, as the generator wrote it, and no note.
    void exportsKeepWholeText_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "Text Files(*.txt)"
                                   << "txt";
        QTest::newRow("HTML pages") << "HTML Files(*.html)"
                                    << "html";
    }
    void exportsKeepWholeText()
    {
        QFETCH(QString, filter);
        QFETCH(QString, kind);
        SMSMainForm* page = openMessages();
        QVERIFY(page);
        QAction* exportAction = nullptr;
        for (QAction* action : m_window->toolBar()->actions())
            if (action->text() == QLatin1String("Export Messages to file") && action->isVisible())
                exportAction = action;
        QVERIFY(exportAction);
        const QString target = QDir(testenv::home()).filePath(QStringLiteral("export-") + kind);
        filedialogs::setChooser([&](filedialogs::Request& r) {
            r.selectedFilter = filter;
            return target;
        });
        BoxCatcher boxes;
        QTest::mouseClick(m_window->toolBar()->widgetForAction(exportAction), Qt::LeftButton);
        filedialogs::setChooser({});
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Successfully extracted 7 Messages.")});

        const QJsonObject checked =
            runPython(kCheck, {testenv::sourceDir(), target, kind, QString::number(kCharacters)});
        QVERIFY(checked.value(QStringLiteral("files")).toInt() > 0);
        QVERIFY(checked.value(QStringLiteral("found")).toBool());
        QVERIFY(!checked.value(QStringLiteral("cut")).toBool());
    }
};

QTEST_MAIN(TestHugeMessageText)
#include "test_huge_message_text.moc"
