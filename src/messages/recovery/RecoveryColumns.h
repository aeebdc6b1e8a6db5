/*
 * Describes the iOS 5 message table, the iOS 6 handle table and the iOS 6+ message table as static
 * arrays of column name, declared type and flag bits. Each size array names the prefix lengths a
 * carve tries. columnList turns the first count entries of one array into _SqliteCol descriptors,
 * so one array serves every column count of its table. Entries are read only by position, so their
 * order must match the index each converter reads.
 */
#pragma once

// The fixed column lists the deleted-row scans carve with (the live schema is not read). Shared
// with the fuzz harness, which carves the way the scans do.

#include <sqlite_qt.h>

#include <QList>
#include <QString>

namespace recovery {

// Distinct bits so they can be combined in ColumnSpec::flags; columnList tests each with & and
// passes the result as a bool, so NotNull | HasDefault (3) sets both.
enum ColumnFlags { NoFlags = 0, NotNull = 1, HasDefault = 2, PrimaryKey = 4 };

struct ColumnSpec
{
    // columnList converts this with fromLatin1, so names must stay Latin-1.
    const char* name;
    const char* type;
    // A sum of ColumnFlags bits, not a single enumerator.
    int flags;
};

// Shared type texts, so every spec names its type through the same few pointers.
inline const char* const kInteger = "INTEGER";
inline const char* const kText = "TEXT";
inline const char* const kBlob = "BLOB";

// iOS 5 message table: the 17, 32 and 33-column lists are prefixes of this one.
inline const ColumnSpec kIOS5MessageColumns[] = {
    {"ROWID", kInteger, PrimaryKey},
    {"address", kText, NoFlags},
    {"date", kInteger, NoFlags},
    {"text", kText, NoFlags},
    {"flags", kInteger, NoFlags},
    {"replace", kInteger, NoFlags},
    {"svc_center", kText, NoFlags},
    {"group_id", kInteger, NoFlags},
    {"association_id", kInteger, NoFlags},
    {"height", kInteger, NoFlags},
    {"UIFlags", kInteger, NoFlags},
    {"version", kInteger, NoFlags},
    {"subject", kText, NoFlags},
    {"country", kText, NoFlags},
    {"headers", kBlob, NoFlags},
    {"recipients", kBlob, NoFlags},
    {"read", kInteger, NoFlags},
    {"madrid_attributedBody", kBlob, NoFlags},
    {"madrid_handle", kText, NoFlags},
    {"madrid_version", kInteger, NoFlags},
    {"madrid_guid", kText, NoFlags},
    {"madrid_type", kInteger, NoFlags},
    {"madrid_roomname", kText, NoFlags},
    {"madrid_service", kText, NoFlags},
    {"madrid_account", kText, NoFlags},
    {"madrid_flags", kInteger, NoFlags},
    {"madrid_attachmentInfo", kBlob, NoFlags},
    {"madrid_url", kText, NoFlags},
    {"madrid_error", kInteger, NoFlags},
    {"is_madrid", kInteger, NoFlags},
    {"madrid_date_read", kInteger, NoFlags},
    {"madrid_date_delivered", kInteger, NoFlags},
    {"madrid_account_guid", kText, NoFlags},
};
// Each size must stay at or below the 33 entries of kIOS5MessageColumns, since columnList clips a
// larger count without notice.
constexpr int kIOS5ListSizes[] = {33, 32, 17}; // tried in this order

// handleFromRow reads indices 1 to 4 and rejects rows with fewer than five values, so a new column
// has to go after uncanonicalized_id.
inline const ColumnSpec kIOS6HandleColumns[] = {
    {"ROWID", kInteger, PrimaryKey},
    {"id", kText, NotNull},
    {"country", kText, NoFlags},
    {"service", kText, NotNull},
    {"uncanonicalized_id", kText, NoFlags},
};

// iOS 6 message table (38 columns) and the later one (51): the first is a prefix of the second.
inline const ColumnSpec kIOS6MessageColumns[] = {
    {"ROWID", kInteger, PrimaryKey},
    {"guid", kText, NotNull},
    {"text", kText, NoFlags},
    {"replace", kInteger, HasDefault},
    {"service_center", kText, NoFlags},
    {"handle_id", kInteger, HasDefault},
    {"subject", kText, NoFlags},
    {"country", kText, NoFlags},
    {"attributedBody", kBlob, NoFlags},
    {"version", kInteger, HasDefault},
    {"type", kInteger, HasDefault},
    {"service", kText, NoFlags},
    {"account", kText, NoFlags},
    {"account_guid", kText, NoFlags},
    {"error", kInteger, HasDefault},
    {"date", kInteger, NoFlags},
    {"date_read", kInteger, NoFlags},
    {"date_delivered", kInteger, NoFlags},
    {"is_delivered", kInteger, HasDefault},
    {"is_finished", kInteger, HasDefault},
    {"is_emote", kInteger, HasDefault},
    {"is_from_me", kInteger, HasDefault},
    {"is_empty", kInteger, HasDefault},
    {"is_delayed", kInteger, HasDefault},
    {"is_auto_reply", kInteger, HasDefault},
    {"is_prepared", kInteger, HasDefault},
    {"is_read", kInteger, HasDefault},
    {"is_system_message", kInteger, HasDefault},
    {"is_sent", kInteger, HasDefault},
    {"has_dd_results", kInteger, HasDefault},
    {"is_service_message", kInteger, HasDefault},
    {"is_forward", kInteger, HasDefault},
    {"was_downgraded", kInteger, HasDefault},
    {"is_archive", kInteger, HasDefault},
    {"cache_has_attachments", kInteger, HasDefault},
    {"cache_roomnames", kText, NoFlags},
    {"was_data_detected", kInteger, HasDefault},
    {"was_deduplicated", kInteger, HasDefault},
    {"is_audio_message", kInteger, HasDefault},
    {"is_played", kInteger, HasDefault},
    {"date_played", kInteger, NoFlags},
    {"item_type", kInteger, HasDefault},
    {"other_handle", kInteger, HasDefault},
    {"group_title", kText, NoFlags},
    {"group_action_type", kInteger, HasDefault},
    {"share_status", kInteger, NoFlags},
    {"share_direction", kInteger, NoFlags},
    {"is_expirable", kInteger, HasDefault},
    {"expire_state", kInteger, HasDefault},
    {"message_action_type", kInteger, HasDefault},
    {"message_source", kInteger, HasDefault},
};
// 38 matches the smallest row messageFrom accepts and 51 the whole array. messageFrom reads up to
// index 49, so message_source at index 50 is carved but not converted. carveMessages builds one
// CarvePlan list per entry, in this order, and appends their results in the same order.
constexpr int kIOS6MessageListSizes[] = {38, 51}; // tried in this order

// The first count columns of specs as the wrapper's descriptors.
template <size_t N> QList<_SqliteCol> columnList(const ColumnSpec (&specs)[N], int count = int(N))
{
    QList<_SqliteCol> out;
    // The i < N test clips a count larger than the array, and a zero or negative count gives an
    // empty list. Example: count 38 on kIOS6MessageColumns yields ROWID through was_deduplicated,
    // indices 0 to 37.
    for (int i = 0; i < count && i < int(N); ++i)
        out.append(_SqliteCol(QString::fromLatin1(specs[i].name), QString::fromLatin1(specs[i].type),
                              specs[i].flags & NotNull, specs[i].flags & PrimaryKey, specs[i].flags & HasDefault));
    return out;
}

} // namespace recovery
