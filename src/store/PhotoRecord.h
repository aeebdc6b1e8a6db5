#pragma once

#include <QDateTime>
#include <QString>

// One photo or video of one album of the device's photo library; a plain value.
struct _PhotoRecord
{
    QString fileName;      // the asset's file name, e.g. IMG_0001.JPG
    QDateTime modified;    // whole seconds
    QString assetId;       // the asset's row id in decimal
    QString thumbnailPath; // device path of the device's own preview; empty when unknown
    QString path;          // device path of the asset file
    QString albumName;
    qint64 albumId = 0;
};

// Latest first. A null date counts as the earliest, so the order stays strict and weak.
bool photoLaterThan(const _PhotoRecord& a, const _PhotoRecord& b);
