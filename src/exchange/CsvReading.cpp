#include "CsvReading.h"

#include "VCardCodec.h"

#include <QDebug>
#include <QIODevice>

#include <stdexcept>

namespace {

[[noreturn]] void throwUnclosedQuote(int line)
{
    throw std::runtime_error(
        QStringLiteral("CSV line %1: a quoted field opens here and is never closed.").arg(line).toStdString());
}

// The record machine over one input. INPUT gives next() (a code unit, or -1 at the end),
// keepCurrent() (keep the unit just read), keep(c) (keep a unit that is not the one just read)
// and take() (the field kept so far, which starts a new one).
template <typename Input> bool scanRecord(Input& in, QStringList& fields, int& line)
{
    bool opened = false;
    bool inside = false;
    bool pending = false;
    bool carriageReturn = false; // a CR inside quotes waits: before LF it is dropped
    int openLine = 0;
    const auto endField = [&] {
        fields.append(in.take());
        opened = inside = pending = false;
    };
    for (;;) {
        const int c = in.next();
        if (c < 0) {
            if (inside && !pending)
                throwUnclosedQuote(openLine);
            endField();
            return false;
        }
        if (carriageReturn) {
            carriageReturn = false;
            if (c != '\n')
                in.keep(u'\r');
        }
        if (c == '"') {
            if (!opened) {
                opened = inside = true;
                openLine = line;
            } else if (!inside) {
                in.keepCurrent();
            } else if (!pending) {
                pending = true;
            } else {
                in.keepCurrent();
                pending = false;
            }
            continue;
        }
        if (pending)
            inside = false;
        pending = false;
        switch (c) {
        case ',':
            if (inside)
                in.keepCurrent();
            else
                endField();
            break;
        case '\r':
            if (inside)
                carriageReturn = true;
            break;
        case '\n':
            ++line;
            if (!inside) {
                endField();
                return true;
            }
            in.keepCurrent();
            break;
        default:
            in.keepCurrent();
            break;
        }
    }
}

// Bytes of a device, one call each; a field's bytes are decoded once it is complete.
class DeviceInput
{
public:
    explicit DeviceInput(QIODevice* device) : m_device(device) {}

    // Skips a leading byte-order mark; false when the data ends before any byte. Other bytes are
    // only looked at: they stay data of this record and the following ones.
    bool skipByteOrderMark()
    {
        const QByteArray ahead = m_device->peek(3);
        if (ahead == "\xEF\xBB\xBF") {
            char mark[3];
            (void)m_device->read(mark, 3);
            return true;
        }
        if (!ahead.isEmpty())
            return true;
        char c;
        if (!readByte(&c))
            return false;
        m_ahead.append(c); // peek gives nothing on some devices: the byte read is the first of the data
        return true;
    }

    int next()
    {
        if (m_aheadPos < m_ahead.size()) {
            m_current = m_ahead.at(m_aheadPos++);
            return static_cast<unsigned char>(m_current);
        }
        if (!readByte(&m_current))
            return -1;
        return static_cast<unsigned char>(m_current);
    }
    void keepCurrent() { m_field.append(m_current); }
    void keep(char16_t c) { m_field.append(char(c)); }
    QString take()
    {
        QString text = decodeUtf8OrWindows1252(m_field);
        m_field.clear();
        return text;
    }

private:
    // False at the end of the data; a failed read throws.
    bool readByte(char* c) const
    {
        const qint64 n = m_device->read(c, 1);
        if (n < 0) {
            qDebug("utf8CSVRow::error:%s", qPrintable(m_device->errorString()));
            throw std::runtime_error(m_device->errorString().toStdString());
        }
        return n == 1;
    }

    QIODevice* m_device;
    QByteArray m_ahead;
    qsizetype m_aheadPos = 0;
    QByteArray m_field;
    char m_current = 0;
};

// Code units of a text in memory. A field that is one unbroken stretch of the text (no quote or
// CR dropped inside it) is sliced out at its end; only the others are assembled unit by unit.
class TextInput
{
public:
    TextInput(QStringView text, qsizetype& pos) : m_text(text), m_pos(pos) {}

    int next() { return m_pos < m_text.size() ? m_text[m_pos++].unicode() : -1; }
    void keepCurrent()
    {
        if (!m_buffered) {
            if (m_start < 0) {
                m_start = m_pos - 1;
                m_end = m_pos;
                return;
            }
            if (m_end == m_pos - 1) {
                m_end = m_pos;
                return;
            }
            startBuffer();
        }
        m_buffer += m_text[m_pos - 1];
    }
    void keep(char16_t c)
    {
        if (!m_buffered)
            startBuffer();
        m_buffer += QChar(c);
    }
    QString take()
    {
        QString text = m_buffered ? std::move(m_buffer)
                                  : (m_start < 0 ? QString() : m_text.sliced(m_start, m_end - m_start).toString());
        m_buffer = QString();
        m_buffered = false;
        m_start = m_end = -1;
        return text;
    }

private:
    void startBuffer()
    {
        m_buffered = true;
        m_buffer = m_start < 0 ? QString() : m_text.sliced(m_start, m_end - m_start).toString();
    }

    QStringView m_text;
    qsizetype& m_pos;
    qsizetype m_start = -1;
    qsizetype m_end = -1;
    bool m_buffered = false;
    QString m_buffer;
};

} // namespace

bool utf8CSVRow(QStringList& fields, QIODevice* device, bool first, int* line)
{
    DeviceInput input(device);
    if (first && !input.skipByteOrderMark())
        return false;
    int lineHere = line ? *line : 1;
    const bool ended = scanRecord(input, fields, lineHere);
    if (line)
        *line = lineHere;
    return ended;
}

int totalRecords(QIODevice* device)
{
    int count = 0;
    bool inside = false;
    char buffer[65536];
    for (;;) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n < 0) {
            qDebug("totalRecords::error:%s\n", qPrintable(device->errorString()));
            throw std::runtime_error(device->errorString().toStdString());
        }
        if (n == 0)
            return count;
        for (qint64 i = 0; i < n; ++i) {
            if (buffer[i] == '"')
                inside = !inside;
            else if (buffer[i] == '\n' && !inside)
                ++count;
        }
    }
}

bool readCsvRowAtLeast(QStringList& fields, QIODevice* device, int minimum)
{
    for (;;) {
        if (!utf8CSVRow(fields, device, true))
            return false;
        if (fields.size() >= minimum)
            return true;
        fields.clear();
    }
}

QHash<QString, int> csvHeaderIndex(const QStringList& header)
{
    QHash<QString, int> index;
    for (int i = 0; i < header.size(); ++i)
        index.insert(header.at(i), i);
    return index;
}

QString csvValue(const QHash<QString, int>& index, const QStringList& record, const QString& name,
                 const QString& defaultValue)
{
    const int position = index.value(name, -1);
    return (position >= 0 && position < record.size()) ? record.at(position) : defaultValue;
}

bool CsvTextReader::readRecord(QStringList& fields)
{
    TextInput input(m_text, m_pos);
    return scanRecord(input, fields, m_line);
}
