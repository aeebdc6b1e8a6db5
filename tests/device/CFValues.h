#pragma once

#include "CFType.h"
#include "ServiceSocket.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Short builders of property-list values and a catcher of thrown texts, shared by the device tests.
namespace cfvalues {

inline CFType str(const QString& text)
{
    return CFType::fromString(text);
}

inline CFType array(const QList<CFType>& items)
{
    CFType a = CFType::newArray();
    for (const CFType& item : items)
        a.append(item);
    return a;
}

inline CFType names(const QStringList& texts)
{
    CFType a = CFType::newArray();
    for (const QString& text : texts)
        a.append(str(text));
    return a;
}

inline CFType dict(const QList<QPair<QString, CFType>>& items)
{
    CFType d = CFType::newDictionary();
    for (const auto& item : items)
        d.setValue(str(item.first), item.second);
    return d;
}

// The text of what the call throws, or "no error".
inline QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

inline QString xml(const CFType& value)
{
    return QString::fromUtf8(value.toPlistBytes(100));
}

// Closes the socket when the scope ends, as every user of the client does.
struct SocketGuard
{
    int socket = -1;
    ~SocketGuard()
    {
        if (socket >= 0)
            mobiledevice_close_socket(socket);
    }
};

} // namespace cfvalues
