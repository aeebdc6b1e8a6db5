#pragma once

#include <QString>

// The application style sheet, the text of the resource ":style.css" (Latin-1 up to the first zero
// byte). Read at the first call that finds the resource and kept for the rest of the run; while
// the resource cannot be read the result is empty and the next call tries again. GUI thread.
QString loadStyleSheet();

// The cache behind loadStyleSheet, over any file name so that its retry rule can be tested.
class StyleSheetCache
{
public:
    explicit StyleSheetCache(QString path);

    QString load();

private:
    QString m_path;
    QString m_text;
};
