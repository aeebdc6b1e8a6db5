#pragma once

#include <QAbstractItemModel>
#include <QBrush>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QVariant>

// Expected cell values of the data-page models, compared against what data() answers:
// an invalid QVariant for "no value", a QColor for a solid background brush, a QSize for a size
// hint, a QString for a text, and an ExpectImage for a decoration drawn from a resource.
struct ExpectImage
{
    QString resource;
    bool scaledTo18 = true;
};
Q_DECLARE_METATYPE(ExpectImage)

inline QImage imageOf(const QVariant& v)
{
    if (v.userType() == QMetaType::QIcon)
        return v.value<QIcon>().pixmap(QSize(64, 64)).toImage();
    if (v.userType() == QMetaType::QImage)
        return v.value<QImage>();
    return {};
}

// Empty when the value matches; else what differs.
inline QString cellMismatch(const QVariant& actual, const QVariant& expected)
{
    const auto show = [](const QVariant& v) { return QStringLiteral("%1(%2)").arg(v.typeName(), v.toString()); };
    if (!expected.isValid())
        return actual.isValid() ? QStringLiteral("expected no value, got ") + show(actual) : QString();
    switch (expected.userType()) {
    case QMetaType::QColor: {
        const QBrush brush = actual.value<QBrush>();
        if (actual.userType() != QMetaType::QBrush || brush.style() != Qt::SolidPattern ||
            brush.color() != expected.value<QColor>())
            return QStringLiteral("expected brush %1, got %2").arg(expected.value<QColor>().name(), show(actual));
        return {};
    }
    case QMetaType::QSize:
        return actual.userType() == QMetaType::QSize && actual.toSize() == expected.toSize()
                   ? QString()
                   : QStringLiteral("expected a size, got ") + show(actual);
    case QMetaType::QString:
        return actual.userType() == QMetaType::QString && actual.toString() == expected.toString()
                   ? QString()
                   : QStringLiteral("expected \"%1\", got %2").arg(expected.toString(), show(actual));
    default:
        break;
    }
    if (expected.canConvert<ExpectImage>()) {
        const ExpectImage want = expected.value<ExpectImage>();
        QImage reference(want.resource);
        if (reference.isNull())
            return QStringLiteral("resource %1 missing").arg(want.resource);
        const QImage got = imageOf(actual);
        if (actual.userType() == QMetaType::QIcon) {
            // An icon is compared at one size against the same resource drawn as an icon.
            reference = QIcon(want.resource).pixmap(QSize(64, 64)).toImage();
        } else if (want.scaledTo18) {
            reference = reference.scaledToWidth(18, Qt::FastTransformation);
        }
        if (got.isNull() ||
            got.convertToFormat(QImage::Format_ARGB32) != reference.convertToFormat(QImage::Format_ARGB32))
            return QStringLiteral("decoration is not %1 (%2)").arg(want.resource, show(actual));
        return {};
    }
    return QStringLiteral("unhandled expectation ") + show(expected);
}
