#pragma once

#include <MsgMessage.h>

#include <QObject>

class QPrinter;

// The print preview of chosen messages (GUI thread): sorted oldest first, painted as chat
// bubbles on A4 with 20 pt margins, repainted from a fresh context whenever the preview asks. A
// long text is painted as the views show it (shownText).
// The records belong to the caller. print() returns when the preview closes.
class MMSPrinter : public QObject
{
    Q_OBJECT
public:
    explicit MMSPrinter(QObject* parent = nullptr);

    void print(const MsgMessageList& messages);

public slots:
    void onPaintRequested(QPrinter* printer);

private:
    MsgMessageList messages;
};
