#pragma once

#include <QList>
#include <QString>
#include <functional>

// Checks that a "less" comparator is a strict weak order over the given items, the condition
// std::sort and std::stable_sort rely on: irreflexive, asymmetric, transitive, and with
// incomparability transitive too. Cubic in the items: give small tables rich in ties.
// Returns an empty text when it holds, else which rule fails at which item numbers.
template <typename T, typename Less> QString strictWeakOrderFault(const QList<T>& items, Less less)
{
    const int n = int(items.size());
    auto incomparable = [&](int a, int b) { return !less(items[a], items[b]) && !less(items[b], items[a]); };
    for (int a = 0; a < n; ++a) {
        if (less(items[a], items[a]))
            return QStringLiteral("not irreflexive at %1").arg(a);
        for (int b = 0; b < n; ++b) {
            if (less(items[a], items[b]) && less(items[b], items[a]))
                return QStringLiteral("not asymmetric at %1, %2").arg(a).arg(b);
            for (int c = 0; c < n; ++c) {
                if (less(items[a], items[b]) && less(items[b], items[c]) && !less(items[a], items[c]))
                    return QStringLiteral("not transitive at %1, %2, %3").arg(a).arg(b).arg(c);
                if (incomparable(a, b) && incomparable(b, c) && !incomparable(a, c))
                    return QStringLiteral("incomparability not transitive at %1, %2, %3").arg(a).arg(b).arg(c);
            }
        }
    }
    return {};
}
