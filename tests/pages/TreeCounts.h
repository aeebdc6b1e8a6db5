#pragma once

#include "ImportFixture.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"

#include <QRegularExpression>
#include <QTest>

#include <utility>

// The number at the end of a caption or label: "Contacts(3)", "Total: 42", "Total:0"; -1 for none.
inline qint64 trailingNumber(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)\\)?$")).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The counts of the local database DB in the tree, its node's and its categories' captions, against
// what sqlite3 counts in its stores.
inline void compareTreeWithStores(const _LocalDbItemNode* db)
{
    QVERIFY(db);
    const auto counts = importfixture::cliCounts(db->folder.absolutePath());
    QCOMPARE(db->counts, counts);
    const std::pair<int, _LocalDbItemNode::Count> shown[] = {
        {NODE_SMS, _LocalDbItemNode::Messages},       {NODE_CONTACTS, _LocalDbItemNode::Contacts},
        {NODE_CALENDAR, _LocalDbItemNode::CalendarEvents}, {NODE_CALL_HISTORY, _LocalDbItemNode::Calls},
        {NODE_NOTES, _LocalDbItemNode::Notes},         {NODE_BOOKMARKS, _LocalDbItemNode::Bookmarks},
        {NODE_PLAYLISTS, _LocalDbItemNode::Playlists},
    };
    for (const auto& [type, count] : shown) {
        const AbsTreeItemModel::_ItemNode* category = nullptr;
        for (const AbsTreeItemModel::_ItemNode* child : db->children)
            if (child->type == type)
                category = child;
        QVERIFY(category);
        QCOMPARE(trailingNumber(category->text), counts[count]);
    }
}
