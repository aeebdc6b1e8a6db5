#pragma once

#include <MsgMessage.h>

#include <QString>

#include <functional>

// The text of one page of the bubble view: 50 messages of a list, each after its "sms_<rowid>"
// anchor, between the "start" and "end" anchors, with the paging links where there is a page
// before or after; a long text shows its shownText. A pure function of its arguments, any thread.
namespace bubblepage {

constexpr int kMessagesPerPage = 50;

// Pages needed for `count` messages (0 for none).
int pageCount(int count);
// The page (from 1) that shows the message at `index`.
int pageOfIndex(int index);

// Whether a picture path names an existing file; replaced by tests that want fixed pages.
using FileExists = std::function<bool(const QString& path)>;

// The XHTML of page `page` (1 .. pageCount) of `messages`; empty outside that range.
QString pageHtml(const MsgMessageList& messages, int page, const FileExists& exists = {});

} // namespace bubblepage
