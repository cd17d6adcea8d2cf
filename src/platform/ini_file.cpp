/*
 * Keeps a private-profile file as a list of lines. Each line holds its raw bytes plus the kind and
 * decoded name that parseLine found. Lookups go through findSection, then findKey within the range
 * up to sectionEnd, and valueAt decodes the text after the first '='. Writes replace or insert
 * whole lines and set m_dirty. save() writes toBytes() through ReplaceFile only when something
 * changed or the file was absent at load. Values pass through encodeValue and decodeValue, so
 * CP932 text keeps its bytes and anything else goes out as marked UTF-8.
 */
#include "platform/ini_file.h"

#include "platform/cp932.h"
#include "platform/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Strips only spaces and tabs, not CR or other white space; line breaks have already been split
// off by parse.
QByteArray trimmedBlanks(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Values must stay on one line; a line break inside one would start new keys.
QString oneLine(const QString& value)
{
    QString result = value;
    result.replace(QLatin1Char('\r'), QLatin1Char(' '));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

// Marks a value written as UTF-8 because CP932 cannot hold it (a path with
// "ü"). These three bytes never begin CP932 text (no character has the
// code EF BB), so the mark cannot be mistaken for one.
const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

QString decodeValue(const QByteArray& bytes)
{
    // The mark alone is not trusted: the rest must pass the UTF-8 keeper unchanged. Otherwise the
    // whole value, mark included, is read as CP932.
    if (bytes.startsWith(kUtf8Mark)) {
        const QByteArrayView utf8 = QByteArrayView(bytes).sliced(kUtf8Mark.size());
        Cp932::Utf8Keeper keeper;
        QByteArray kept;
        keeper.decode(utf8.data(), utf8.size(), kept);
        keeper.end(kept);
        if (kept == utf8) // well-formed: taken as written
            return QString::fromUtf8(utf8);
    }
    return Cp932::decode(bytes);
}

// CP932 when that reads back exactly, else the mark and UTF-8.
QByteArray encodeValue(const QString& value)
{
    QByteArray bytes;
    // A CP932 encoding that happened to begin with the mark bytes would read back as UTF-8, so
    // such a value is written with the mark as well.
    if (Cp932::encodeExactly(value, &bytes) && !bytes.startsWith(kUtf8Mark))
        return bytes;
    return kUtf8Mark + value.toUtf8();
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Set before parsing, so an empty but readable file still counts as existing and is not
    // rewritten when unchanged.
    m_existed = true;
    parse(file.readAll());
}

IniFile IniFile::fromBytes(const QByteArray& bytes, const QString& path)
{
    IniFile ini;
    ini.m_path = path;
    ini.parse(bytes);
    return ini;
}

void IniFile::parse(const QByteArray& data)
{
    qsizetype start = 0;
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // CR, LF or CR LF each end a line, and CR LF counts once: "a\r\nb" gives two lines, while
        // "a\r\rb" gives three with an empty one in the middle.
        if (c == '\n' || c == '\r') {
            m_lines.append(parseLine(data.mid(start, i - start)));
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // A last line without a terminator is kept. A file ending in a break adds no empty line,
    // because toBytes puts CR LF after each line anyway.
    if (start < size)
        m_lines.append(parseLine(data.mid(start)));
}

IniFile::Line IniFile::parseLine(const QByteArray& raw)
{
    Line line;
    line.raw = raw;
    const QByteArray text = trimmedBlanks(raw);
    // A line starting with '[' is never a key. Without a ']' it stays Other, so it neither starts
    // nor ends a section.
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close > 0) {
            line.kind = Line::Section;
            line.name = Cp932::decode(trimmedBlanks(text.mid(1, close - 1)));
        }
        return line;
    }
    const qsizetype eq = text.indexOf('=');
    // eq > 0, so a line starting with '=' has no name and stays Other. Only the name is decoded
    // here; the value stays in raw for valueAt.
    if (eq > 0) {
        const QByteArray name = trimmedBlanks(text.left(eq));
        if (!name.isEmpty()) {
            line.kind = Line::Key;
            line.name = Cp932::decode(name);
        }
    }
    return line;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Line& line : m_lines) {
        if (line.kind != Line::Section)
            continue;
        // The comparison ignores case and the first spelling is kept, which is the one findSection
        // would match.
        const bool seen = std::any_of(names.cbegin(), names.cend(),
                                      [&](const QString& n) { return sameName(n, line.name); });
        if (!seen)
            names.append(line.name);
    }
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    const qsizetype header = findSection(section);
    if (header < 0)
        return names;
    // sectionEnd stops at the next header of any name, so keys under a repeated section of the
    // same name are never listed.
    for (qsizetype i = header + 1; i < sectionEnd(header); ++i) {
        if (m_lines[i].kind == Line::Key)
            names.append(m_lines[i].name);
    }
    return names;
}

qsizetype IniFile::findSection(const QString& section) const
{
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, wanted))
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

qsizetype IniFile::findKey(qsizetype header, const QString& key) const
{
    const QString wanted = key.trimmed();
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Line::Key && sameName(m_lines[i].name, wanted))
            return i;
    }
    return -1;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const qsizetype header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype index = findKey(header, key);
    if (index < 0)
        return defaultValue;
    return valueAt(index);
}

QString IniFile::valueAt(qsizetype index) const
{
    const QByteArray& raw = m_lines[index].raw;
    // Everything after the first '=' is the value, so a later '=' belongs to it. Quotes are
    // stripped only in matching pairs: "abc" becomes abc, while "abc' keeps both marks.
    QByteArray value = trimmedBlanks(raw.mid(raw.indexOf('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return decodeValue(value);
}

bool IniFile::parseInteger(const QString& text, int* value)
{
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong number = 0;
    // Example: "0xFFFFFFFF" gives 4294967295, which is above 0x7FFFFFFF, so 4294967296 is
    // subtracted and the result is -1. "0x100000000" is refused, and "0x" alone fails in
    // toLongLong.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        // Only hex digits: toLongLong would also take a sign or blanks.
        for (QChar c : digits) {
            if (c.unicode() > 0x7f || !std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
                return false;
        }
        number = digits.toLongLong(&ok, 16);
        if (ok && number > 0xFFFFFFFFLL)
            ok = false;
        if (ok && number > 0x7FFFFFFFLL)
            number -= 0x100000000LL; // 0xFFFFFFFF is -1, as a 32-bit value
    } else {
        // Only an optional leading sign and digits pass. " 12" is trimmed first, but "1 2", "1.0"
        // and "" are refused (the last fails in toLongLong).
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t[i];
            const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
            if (!sign && (c.unicode() < '0' || c.unicode() > '9'))
                return false;
        }
        number = t.toLongLong(&ok, 10);
        if (ok && (number < INT32_MIN || number > INT32_MAX))
            ok = false;
    }
    if (!ok)
        return false;
    *value = static_cast<int>(number);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const qsizetype header = findSection(section);
    // An absent section or key gives the default without parsing. A present key whose text does
    // not parse gives the default too.
    if (header < 0 || findKey(header, key) < 0)
        return defaultValue;
    int value = 0;
    return parseInteger(readString(section, key), &value) ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // "2" and "-1" read as true and "0" as false. Text such as "yes" gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QByteArray IniFile::keyLine(const QString& key, const QString& value)
{
    // Line breaks in key and value become spaces. Only the value goes through encodeValue, so only
    // the value can carry the UTF-8 mark.
    return Cp932::encode(oneLine(key)) + '=' + encodeValue(oneLine(value));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    m_dirty = true;
    qsizetype header = findSection(section);
    if (header < 0) {
        // A new section at the end is set off by one blank line, unless the file is empty or its
        // last line is already blank.
        if (!m_lines.isEmpty() && !trimmedBlanks(m_lines.last().raw).isEmpty())
            m_lines.append(parseLine(QByteArray()));
        m_lines.append(parseLine('[' + Cp932::encode(oneLine(section)) + ']'));
        m_lines.append(parseLine(keyLine(key, value)));
        return;
    }
    const qsizetype index = findKey(header, key);
    if (index >= 0) {
        // A value that already reads as the one written keeps its bytes
        // (quotes, blanks, a spelling another program chose).
        const QByteArray& raw = m_lines[index].raw;
        // Comparing decoded values means writing x over a quoted "x" keeps the quoted bytes. Only
        // the key's spelling is replaced by the one now given.
        if (valueAt(index) == oneLine(value))
            m_lines[index] = parseLine(Cp932::encode(oneLine(key)) + raw.mid(raw.indexOf('=')));
        else
            m_lines[index] = parseLine(keyLine(key, value));
        return;
    }
    // A new key goes after the last non-blank line of its section.
    qsizetype insertAt = sectionEnd(header);
    // Example: for [A], k=1, a blank line, a blank line, then [B], the new key goes right after
    // k=1 and the blank lines stay before [B].
    while (insertAt - 1 > header && trimmedBlanks(m_lines[insertAt - 1].raw).isEmpty())
        --insertAt;
    m_lines.insert(insertAt, parseLine(keyLine(key, value)));
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::toBytes() const
{
    QByteArray bytes;
    for (const Line& line : m_lines) {
        // Every line ends in CR LF, whatever breaks the file had when it was read.
        bytes += line.raw;
        bytes += "\r\n";
    }
    return bytes;
}

bool IniFile::saveQuietly()
{
    if (save())
        return true;
    std::fprintf(stderr, "kelvra: %s に書き込めません (%s)\n",
                 qUtf8Printable(QFileInfo(m_path).fileName()), qUtf8Printable(m_error));
    return false;
}

bool IniFile::save()
{
    m_error.clear();
    // An existing file with no changes is not written. A file absent at load is created even when
    // nothing was written to it.
    if (!m_dirty && m_existed)
        return true;
    // mkpath's result is not looked at; only ReplaceFile decides what save returns.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!ReplaceFile(m_path, toBytes(), &m_error))
        return false;
    // Only a successful replace clears m_dirty, so after a failed save the changes are still
    // written by the next one.
    m_existed = true;
    m_dirty = false;
    return true;
}
