/*
 * Fills a send job's text and line table from the editor and reads lines back through the same
 * line table.
 */
#include "transfer/send_job.h"

#include "nctools/nc_text.h"
#include "platform/cp932.h"

void SendJob::setText(const QString& text)
{
    setCp932Text(Cp932::encode(text));
}

void SendJob::setCp932Text(QByteArray bytes)
{
    text = std::move(bytes);
    lineStarts = LineStarts(text);
    // The editor counts CR LF between lines, whatever the text holds.
    qint64 length = 0;
    // Two bytes are counted between lines and none after the last one. For example, the lines
    // "G01" and "X1" give 3 + 2 + 2 = 7.
    for (int i = 0; i < lineCount(); ++i)
        length += line(i).size() + (i + 1 < lineCount() ? 2 : 0);
    textLength = int(qMin<qint64>(length, INT32_MAX));
}

void SendJob::takeEditorText(QByteArrayView utf8)
{
    // ASCII bytes are the same in UTF-8 and CP932, so they are taken as they stand without
    // encoding.
    if (Cp932::isAscii(utf8.data(), utf8.size()))
        setCp932Text(utf8.toByteArray());
    else
        setText(QString::fromUtf8(utf8));
}

QByteArray SendJob::line(int index) const
{
    return NcText(text, lineStarts).line(index).toByteArray();
}
