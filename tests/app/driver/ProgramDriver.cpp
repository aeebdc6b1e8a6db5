#include <QApplication>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>

#include <cstdio>

// Loaded into the program itself by a test, through Qt's generic plugins
// (QT_QPA_GENERIC_PLUGINS=hcdriver:<path>, QT_PLUGIN_PATH naming the folder above "generic"), it
// goes down the main window's tree as a user would with the keyboard: <path> is the beginnings
// of the captions joined by ">", "Local Databases>sample>SMS(". A node that is not listed yet is
// waited for with its parent selected, as a local database lists its kinds once shown. Once the
// last node is selected, each load of a web view of the window is reported on standard error as
// "hcdriver: web view loaded ok" (or "failed"). Nothing is done while a modal window is up.
class ProgramDriver : public QObject
{
public:
    explicit ProgramDriver(const QString& path) : m_path(path.split(QLatin1Char('>'), Qt::SkipEmptyParts))
    {
        connect(&m_timer, &QTimer::timeout, this, &ProgramDriver::step);
        m_timer.start(50);
    }

private:
    static QModelIndex childStartingWith(const QAbstractItemModel* model, const QModelIndex& parent,
                                         const QString& caption)
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data().toString().startsWith(caption))
                return index;
        }
        return {};
    }

    void step()
    {
        if (QApplication::activeModalWidget())
            return;
        QMainWindow* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<QMainWindow*>(widget); main && main->isVisible())
                window = main;
        QTreeView* tree = window ? window->findChild<QTreeView*>() : nullptr;
        if (!tree || !tree->model())
            return;
        QModelIndex node;
        for (const QString& caption : std::as_const(m_path)) {
            const QModelIndex child = childStartingWith(tree->model(), node, caption);
            if (!child.isValid()) {
                if (node.isValid() && tree->currentIndex() != node)
                    tree->setCurrentIndex(node);
                return;
            }
            node = child;
        }
        if (tree->currentIndex() != node) {
            tree->setCurrentIndex(node);
            return;
        }
        for (QWebEngineView* view : window->findChildren<QWebEngineView*>()) {
            if (m_watched.contains(view))
                continue;
            m_watched.insert(view);
            connect(view, &QWebEngineView::loadFinished, this, [](bool ok) {
                std::fprintf(stderr, "hcdriver: web view loaded %s\n", ok ? "ok" : "failed");
                std::fflush(stderr);
            });
        }
    }

    QStringList m_path;
    QTimer m_timer;
    QSet<QWebEngineView*> m_watched;
};

class ProgramDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "programdriver.json")

public:
    QObject* create(const QString& key, const QString& nodePath) override
    {
        if (key.compare(QLatin1String("hcdriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new ProgramDriver(nodePath);
    }
};

#include "ProgramDriver.moc"
