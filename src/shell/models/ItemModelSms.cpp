/*
 * Serves message rows straight from the store's pointers, without nodes. textsOf makes a row's
 * date, contact and content on first request and keeps them in a hash. contentTexts builds every
 * row's content at once into a vector for searches, reusing any content the hash already holds.
 * Once that vector is complete, textsOf reads content from it, so each content text is made at
 * most once per list. setMessages drops both caches inside the reset, so no view reads texts of
 * the old list.
 */
#include "ItemModelSms.h"
#include "ModelCells.h"
#include "MsgHelpers.h"

#include <QBrush>
#include <QColor>

namespace {
enum Column { DateColumn, FlagColumn, ContactColumn, ContentColumn, ColumnCount };
}

ItemModelSms::ItemModelSms(QObject* parent) : QAbstractItemModel(parent) {}

void ItemModelSms::setMessages(const MsgMessageList& messages)
{
    beginResetModel();
    m_messages = messages;
    m_texts.clear();
    // Leaving the vector empty makes contentsMade false for any non-empty new list, so the next
    // contentTexts call builds it anew.
    m_contents = QVector<QString>();
    endResetModel();
}

void ItemModelSms::clear()
{
    setMessages({});
}

QModelIndex ItemModelSms::indexOfRow(int row) const
{
    return index(row, DateColumn);
}

const QVector<QString>& ItemModelSms::contentTexts() const
{
    // For an empty list contentsMade is already true, so nothing is built and the empty vector is
    // returned.
    if (!contentsMade()) {
        m_contents.reserve(m_messages.size());
        for (qsizetype row = 0; row < m_messages.size(); ++row) {
            // Rows a view has already shown reuse their cached content instead of having it made a
            // second time.
            const auto made = m_texts.constFind(int(row));
            m_contents.append(made != m_texts.constEnd() ? made->content
                                                         : msgDisplayText(m_messages.at(row), TextExtent::Shown));
        }
    }
    return m_contents;
}

QModelIndex ItemModelSms::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_messages.size() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column, column == DateColumn ? m_messages.at(row) : nullptr);
}

QModelIndex ItemModelSms::parent(const QModelIndex&) const
{
    return {};
}

int ItemModelSms::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

int ItemModelSms::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

const ItemModelSms::RowTexts& ItemModelSms::textsOf(int row) const
{
    auto made = m_texts.constFind(row);
    if (made != m_texts.constEnd())
        return *made;
    const _MsgMessage* m = m_messages.at(row);
    RowTexts texts;
    texts.date = modelcells::shortDateTime(macTimeToDateTime(m->date));
    // A message with a non-zero item_type is named by its chat, or by nothing when it has none;
    // any other message uses msgChatTitle.
    if (m->item_type != 0)
        texts.contact = m->msgChat ? chatDisplayName(m->msgChat, false) : QString();
    else
        texts.contact = msgChatTitle(m);
    texts.content = contentsMade() ? m_contents.at(row) : msgDisplayText(m, TextExtent::Shown);
    return *m_texts.insert(row, std::move(texts));
}

QVariant ItemModelSms::text(int row, int column) const
{
    const _MsgMessage* m = m_messages.at(row);
    switch (column) {
    case DateColumn:
        return textsOf(row).date;
    case FlagColumn:
        if (m->item_type != 0)
            return QString();
        return m->is_from_me ? QStringLiteral("To") : QStringLiteral("From");
    case ContactColumn:
        return textsOf(row).contact;
    case ContentColumn:
        return textsOf(row).content;
    default:
        return {};
    }
}

QVariant ItemModelSms::data(const QModelIndex& index, int role) const
{
    // Besides being valid, the index must belong to this model, and its row must still hold a
    // non-null message before the pointer is read.
    if (!index.isValid() || index.model() != this || index.row() >= m_messages.size() || !m_messages.at(index.row()))
        return {};
    const _MsgMessage* m = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(index.row(), index.column());
    case Qt::DecorationRole: {
        if (index.column() != DateColumn)
            return {};
        // The service is compared without regard to case, so "imessage" also gets the iMessage
        // icons; every other service gets the SMS ones.
        const bool iMessage = m->service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0;
        if (iMessage)
            return modelcells::icon18(m->is_from_me ? QStringLiteral(":/res/imsg-send.png")
                                                    : QStringLiteral(":/res/imsg-rec.png"));
        return modelcells::icon18(m->is_from_me ? QStringLiteral(":/res/icon_sms-sent.png")
                                                : QStringLiteral(":/res/icon_sms-receive.png"));
    }
    case Qt::BackgroundRole:
        return QBrush(m->is_from_me ? QColor(245, 255, 226) : QColor(Qt::white));
    case Qt::SizeHintRole:
        return modelcells::rowHeight(23);
    default:
        return {};
    }
}

QVariant ItemModelSms::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Date"), QStringLiteral("Flag"), QStringLiteral("Contact"),
                                     QStringLiteral("Content")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
