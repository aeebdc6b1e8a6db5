/*
 * Collects the strings that begin with "IDS_" from a widget tree or an item model. The widget walk
 * checks each widget's title and tool tip, then the texts that belong to its type, then its
 * actions. An item view hands its model to the model overload, and the walk then recurses into the
 * direct children that are not hidden. The model walk checks the display data of every cell,
 * descends into children under column 0, and adds both header orientations. Duplicates are removed
 * only by the widget overload, after the whole tree has been walked.
 */
#include "IdsTextWalker.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QWidget>

namespace {

void check(const QString& text, QStringList& found)
{
    // The test ignores surrounding blanks, but the text is recorded as it stands, so "  IDS_OK" is
    // reported with its leading spaces.
    if (text.trimmed().startsWith(QLatin1String("IDS_")))
        found << text;
}

void walkModel(const QAbstractItemModel* model, const QModelIndex& parent, QStringList& found)
{
    const int rows = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model->index(row, column, parent);
            check(model->data(index, Qt::DisplayRole).toString(), found);
            // Children are looked for only under column 0, so rows that hang under any other
            // column are not walked.
            if (column == 0 && model->hasChildren(index))
                walkModel(model, index, found);
        }
    }
}

void walkWidget(QWidget* widget, QStringList& found)
{
    check(widget->windowTitle(), found);
    check(widget->toolTip(), found);
    if (auto* label = qobject_cast<QLabel*>(widget))
        check(label->text(), found);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        check(button->text(), found);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        check(edit->text(), found);
        check(edit->placeholderText(), found);
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        check(group->title(), found);
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            check(tabs->tabText(i), found);
    }
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        check(box->text(), found);
        check(box->informativeText(), found);
    }
    for (QAction* action : widget->actions()) {
        check(action->text(), found);
        check(action->toolTip(), found);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        // Uses the public overload so that the model's headers are checked too. The result is
        // appended here and deduplicated only by the root call.
        if (view->model())
            found << findIdsTexts(view->model());
    }
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only direct children are taken, and the recursion reaches the deeper levels. A hidden
        // child is skipped together with everything under it.
        if (!child->isHidden())
            walkWidget(child, found);
    }
}

} // namespace

QStringList findIdsTexts(const QAbstractItemModel* model)
{
    QStringList found;
    walkModel(model, QModelIndex(), found);
    // Horizontal sections run over the top-level columns and vertical sections over the top-level
    // rows. A model of 3 rows and 2 columns gives 2 horizontal checks and 3 vertical ones.
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        const int count = orientation == Qt::Horizontal ? model->columnCount() : model->rowCount();
        for (int section = 0; section < count; ++section)
            check(model->headerData(section, orientation, Qt::DisplayRole).toString(), found);
    }
    return found;
}

QStringList findIdsTexts(QWidget* root)
{
    QStringList found;
    walkWidget(root, found);
    found.removeDuplicates(); // a box's text is also its label's
    return found;
}
