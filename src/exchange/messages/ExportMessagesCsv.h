#pragma once

#include <AbsFormatExport.h>
#include <MsgMessage.h>

#include <ExportFile.h>

// Messages as one CSV table (date,send,person,number,content; UTF-8, CR LF). Written through
// QSaveFile: the file at the path is replaced only by end(); an exporter destroyed before that
// leaves an earlier file as it was. Throws std::runtime_error on create and write errors.
class ExportMessagesCsv : public AbsFormatExport<_MsgMessage>
{
public:
    explicit ExportMessagesCsv(const QString& path);
    ~ExportMessagesCsv() override;
    Q_DISABLE_COPY(ExportMessagesCsv)

    void begin() override;
    void exportItem(const _MsgMessage& message) override;
    void end() override;

    // The row of one message, without its line end.
    static QString row(const _MsgMessage& message);

private:
    ExportFile m_file;
};
