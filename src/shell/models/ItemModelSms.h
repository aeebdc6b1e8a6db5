#pragma once

#include "MsgMessage.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QVector>

// The messages page's flat list of messages, four columns (date, flag, contact, content), in the
// order the page gives. Rows point at messages of the page's store, which must outlive them; the
// index of column 0 carries its message. The content column (and its tool tip) shows the part of a
// long text the views show (TextExtent::Shown). A row's costly texts are made on first request and
// kept until the list is replaced. GUI thread only.
class ItemModelSms : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ItemModelSms(QObject* parent = nullptr);

    // Replace the list inside one model reset.
    void setMessages(const MsgMessageList& messages);
    void clear();
    const MsgMessageList& messages() const { return m_messages; }

    // Column 0 of the row, carrying its message; invalid outside the list.
    QModelIndex indexOfRow(int row) const;

    // The Content column's text of every row, in row order: what a search reads. Made on the first
    // call (a search's full pass) and kept until the list is replaced.
    const QVector<QString>& contentTexts() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct RowTexts
    {
        QString date;
        QString contact;
        QString content;
    };
    const RowTexts& textsOf(int row) const;
    QVariant text(int row, int column) const;

    MsgMessageList m_messages;
    // Only of the rows a view asked for: a list of millions would otherwise hold a slot for each.
    mutable QHash<int, RowTexts> m_texts;
    // Every row's, once a search passed over them all: one text each, no slot in the hash.
    mutable QVector<QString> m_contents;
    // Made for every row or not at all (an empty list has nothing to make).
    bool contentsMade() const { return m_contents.size() == m_messages.size(); }
};
