#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The one place where text becomes bytes of the system code page and back:
// CP932 as Windows maps it (Shift-JIS with the NEC and IBM extensions, the
// user-defined area at U+E000-U+E757).
//
// Bytes only passed through keep their values. A byte that is not part of
// CP932 text (0x80, 0xA0, 0xFD-0xFF, a lead byte without a second byte that
// makes a character, or a code without a character) decodes to a reserved
// character of its own, U+EF00 + the byte (U+EF80-U+EFFF), which encodes back
// to that byte. CP932 maps nothing there, so real text never turns into them.
// The UTF-8 reader below keeps bytes that are not UTF-8 the same way.
namespace Cp932 {

inline constexpr char16_t kRawByteBase = 0xEF00;
constexpr bool isRawByte(char32_t c)
{
    return c >= 0xEF80 && c <= 0xEFFF;
}
constexpr char16_t rawByteCharacter(unsigned char byte)
{
    return char16_t(kRawByteBase + byte);
}

QString decode(const QByteArray& bytes);
QString decode(const char* data, qsizetype size);

// Characters CP932 cannot hold become "?". For bytes that must be produced
// whatever the text (the line to the machine, logs).
QByteArray encode(const QString& text);
// The bytes of `text`, or false when they would not decode to `text` again:
// a character CP932 cannot hold, or a kept byte that would join its
// neighbour into another character.
bool encodeExactly(QStringView text, QByteArray* bytes);

// True when every byte is below 0x80 (the common case for NC text).
bool isAscii(const char* data, qsizetype size);

// CP932 to UTF-8 in pieces of any size: a lead byte at the end of a piece
// is joined with the first byte of the next. measure() gives the UTF-8 size
// decode() would append, so a large text can be given room once.
class Utf8Decoder
{
public:
    qsizetype measure(const char* data, qsizetype size);
    void decode(const char* data, qsizetype size, QByteArray& out);
    // The text ends: a lead byte still waiting is kept as its byte.
    qsizetype measureEnd();
    void end(QByteArray& out);
    // A lead byte waits for the next piece.
    bool waiting() const { return m_lead >= 0; }

private:
    int m_lead = -1;
};

// UTF-8 read from a file, in pieces: well-formed sequences pass unchanged,
// every byte that is not UTF-8 becomes its reserved character (as above).
class Utf8Keeper
{
public:
    qsizetype measure(const char* data, qsizetype size);
    void decode(const char* data, qsizetype size, QByteArray& out);
    qsizetype measureEnd();
    void end(QByteArray& out);
    bool waiting() const { return m_heldCount > 0; }

private:
    unsigned char m_held[4] = {};
    int m_heldCount = 0;
};

// UTF-8 (the editor's text) to CP932, in pieces that end on whole
// characters. Exact stops at the first character that would not come back
// as it is; Replacing writes "?" for characters CP932 cannot hold.
class Encoder
{
public:
    enum class Mode
    {
        Exact,
        Replacing
    };
    explicit Encoder(Mode mode) : m_mode(mode) {}

    // False in Exact mode at a loss; lossPosition() says where.
    bool encode(QByteArrayView utf8, QByteArray& out);
    // The same without output: only whether (and where) a loss is.
    bool check(QByteArrayView utf8);
    // UTF-8 offset of the first character that cannot be written exactly,
    // counted over all pieces; -1 when none.
    qsizetype lossPosition() const { return m_loss; }

private:
    template <typename Out> bool run(QByteArrayView utf8, Out& out);

    Mode m_mode;
    qsizetype m_consumed = 0;
    int m_pendingLead = -1; // a kept lead byte, exact unless the next byte completes a code
    qsizetype m_pendingPosition = 0;
    qsizetype m_loss = -1;
};

// UTF-8 (the editor's text) to UTF-8 for a file, in pieces that end on whole
// characters. A reserved character is written as its byte wherever
// Utf8Keeper takes that byte back as the same character, else as itself:
// either way nothing is lost.
class Utf8Writer
{
public:
    void write(QByteArrayView utf8, QByteArray& out);
    void end(QByteArray& out);

private:
    void flush(QByteArray& out);

    // A kept lead byte and the kept continuation bytes after it: written
    // once it is known whether together they would read as a character.
    unsigned char m_held[4] = {};
    int m_heldCount = 0;
};

} // namespace Cp932
