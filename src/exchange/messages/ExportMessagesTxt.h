#pragma once

#include <AbsFormatExport.h>
#include <MsgMessage.h>

#include <ExportFile.h>

// Messages as one fixed-width text table: Date (30), Flag (6), Name (40), Message; one line per
// message, UTF-8, CR LF. Written through QSaveFile like ExportMessagesCsv, with the same errors.
class ExportMessagesTxt : public AbsFormatExport<_MsgMessage>
{
public:
    explicit ExportMessagesTxt(const QString& path);
    ~ExportMessagesTxt() override;
    Q_DISABLE_COPY(ExportMessagesTxt)

    void begin() override;
    void exportItem(const _MsgMessage& message) override;
    void end() override;

    static QString header();
    // The line of one message, without its line end.
    static QString row(const _MsgMessage& message);

private:
    ExportFile m_file;
};
