/*
 * Converts between CP932 bytes and Unicode, and passes UTF-8 through while handling non-text bytes
 * the same way. The decoders decodeCp932 and keepUtf8 write into one of three sinks, so a count
 * with CountOut follows the same path as the real write. Their callers keep a split lead byte, or
 * an unfinished UTF-8 sequence, between pieces, and end() writes out whatever is left. A byte that
 * makes no character becomes the character rawByteCharacter gives for it. EncodeState and
 * Utf8Writer map such characters back to that byte, and EncodeState counts a loss where the byte
 * would read back differently.
 */
#include "platform/cp932.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace Cp932 {

namespace {

// There are 60 lead rows (0x81–0x9F and 0xE0–0xFC) and 189 trail columns (0x40–0xFC).
constexpr int kLeadCount = 60;
constexpr int kTrailCount = 189;
#include "platform/cp932_table.inc"

constexpr bool isLead(unsigned b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool isKatakana(unsigned b)
{
    return b >= 0xA1 && b <= 0xDF;
}

// The character of a lead and a trail byte; 0 when they make none.
char16_t pairCharacter(unsigned lead, unsigned trail)
{
    // A trail byte under 0x40 never forms a pair, so digits and control bytes after a lead stay on
    // their own.
    if (trail < 0x40 || trail > 0xFC)
        return 0;
    // Leads A0–DF are skipped, so the rows close up: 0x81 is row 0, 0x9F is row 30 and 0xE0 is row
    // 31. Trail 0x40 is column 0.
    const int row = lead <= 0x9F ? int(lead - 0x81) : int(lead - 0xE0 + 31);
    return kDoubleByte[row * kTrailCount + int(trail - 0x40)];
}

// Character to code: a single byte below 0x100, a pair as lead << 8 | trail,
// 0 when CP932 has no code for it.
const std::array<quint16, 0x10000>& codeTable()
{
    // Built once, on first use (the static is initialised thread-safely), and kept on the heap:
    // 65536 entries of two bytes each.
    static const std::unique_ptr<std::array<quint16, 0x10000>> table = [] {
        auto t = std::make_unique<std::array<quint16, 0x10000>>();
        t->fill(0);
        for (unsigned c = 1; c < 0x80; ++c)
            (*t)[c] = quint16(c);
        // Half-width katakana take one byte each: 0xA1 maps to U+FF61 and 0xDF to U+FF9F.
        for (unsigned b = 0xA1; b <= 0xDF; ++b)
            (*t)[0xFF61 + b - 0xA1] = quint16(b);
        // Where two codes give one character Windows writes the lower one,
        // except that the NEC-selected IBM extensions (lead bytes ED and EE)
        // give way to the IBM extensions.
        const auto rank = [](unsigned code) {
            const unsigned lead = code >> 8;
            // Worked: codes 0xED40 and 0xFA5C rank as 0x1ED40 and 0xFA5C, so for the same
            // character the code under FA wins.
            return code + (lead == 0xED || lead == 0xEE ? 0x10000u : 0u);
        };
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLead(lead))
                continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                const char16_t c = pairCharacter(lead, trail);
                const unsigned code = lead << 8 | trail;
                // The first code found is kept, and is replaced only by a code of lower rank.
                if (c && (!(*t)[c] || rank(code) < rank((*t)[c])))
                    (*t)[c] = quint16(code);
            }
        }
        return t;
    }();
    return *table;
}

// First index at or after `i` that holds a byte of 0x80 or more, or `n`.
qsizetype asciiRunEnd(const unsigned char* p, qsizetype i, qsizetype n)
{
    // Reads eight bytes at a time. memcpy avoids any alignment need, and a word with a top bit set
    // hands over to the byte-by-byte finish.
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Length of the well-formed UTF-8 sequence at `p`: 1 to 4; 0 when the bytes
// are not one; -1 when the `available` bytes begin one but end too early.
int sequenceLength(const unsigned char* p, qsizetype available)
{
    const unsigned b = p[0];
    if (b < 0x80)
        return 1;
    int length = 0;
    unsigned low = 0x80, high = 0xBF; // range of the second byte
    // The second byte's range rules out overlong forms (after E0 and F0), surrogates (after ED)
    // and values above U+10FFFF (after F4). C0, C1 and F5 upward never lead. Worked: E3 81 with
    // two bytes available gives -1, and E3 41 gives 0.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        // A bad byte before the cut returns 0 first, so -1 means every byte so far fits.
        if (k >= available)
            return -1;
        const unsigned c = p[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

char32_t sequenceValue(const unsigned char* p, int length)
{
    switch (length) {
    case 1:
        return p[0];
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
               char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

// Writes a character of the basic plane (0x80 or above) as UTF-8.
char* putUtf8(char* w, char16_t c)
{
    // Under 0x800 the character takes two bytes, otherwise three.
    if (c < 0x800) {
        *w++ = char(0xC0 | (c >> 6));
    } else {
        *w++ = char(0xE0 | (c >> 12));
        *w++ = char(0x80 | ((c >> 6) & 0x3F));
    }
    *w++ = char(0x80 | (c & 0x3F));
    return w;
}

// Output of the decoders: UTF-8 written through a pointer into room made
// beforehand, only counted, or UTF-16.
struct Utf8Out
{
    // Has no bound of its own; makeRoom must first make room for the worst case.
    char* w;
    void bytes(const unsigned char* p, qsizetype n)
    {
        std::memcpy(w, p, size_t(n));
        w += n;
    }
    void character(char16_t c) { w = putUtf8(w, c); }
};

struct CountOut
{
    qsizetype n = 0;
    void bytes(const unsigned char*, qsizetype size) { n += size; }
    // Counts exactly what putUtf8 writes, so measure gives the size decode adds.
    void character(char16_t c) { n += c < 0x800 ? 2 : 3; }
};

struct Utf16Out
{
    QString& s;
    void bytes(const unsigned char* p, qsizetype n)
    {
        // Only decode uses this sink, together with decodeCp932, whose bytes() runs are pure
        // ASCII. Reading them as Latin-1 therefore gives the same characters.
        s.append(QLatin1StringView(reinterpret_cast<const char*>(p), n));
    }
    void character(char16_t c) { s.append(QChar(c)); }
};

template <typename Out> void decodeCp932(int& lead, const unsigned char* p, qsizetype n, Out& out)
{
    qsizetype i = 0;
    // A lead left over from the last piece is paired with this piece's first byte. If the two make
    // no character, the lead goes out alone and p[0] is read afresh, because i stays 0.
    if (lead >= 0 && n > 0) {
        if (const char16_t c = pairCharacter(unsigned(lead), p[0])) {
            out.character(c);
            i = 1;
        } else {
            out.character(rawByteCharacter(uchar(lead)));
        }
        lead = -1;
    }
    while (i < n) {
        const qsizetype run = asciiRunEnd(p, i, n);
        if (run > i) {
            out.bytes(p + i, run - i);
            i = run;
            if (i == n)
                break;
        }
        const unsigned b = p[i];
        if (isLead(b)) {
            // A lead in the last byte waits in `lead` for the next piece.
            if (i + 1 == n) {
                lead = int(b);
                return;
            }
            if (const char16_t c = pairCharacter(b, p[i + 1])) {
                out.character(c);
                i += 2;
                continue;
            }
            // An unpaired lead advances only one byte, so its would-be trail is read again on its
            // own. Worked: 0x82 followed by 0x20 gives the lead's raw character and then a space.
            out.character(rawByteCharacter(uchar(b)));
        } else if (isKatakana(b)) {
            out.character(char16_t(0xFF61 + b - 0xA1));
        } else {
            // 0x80, 0xA0 and 0xFD–0xFF are neither leads nor katakana, so they become raw
            // characters here.
            out.character(rawByteCharacter(uchar(b)));
        }
        ++i;
    }
}

template <typename Out>
void keepUtf8(unsigned char* held, int& heldCount, const unsigned char* p, qsizetype n, Out& out)
{
    qsizetype i = 0;
    if (heldCount > 0) {
        // A sequence begun in the last piece ends within the next three bytes.
        unsigned char joined[7];
        std::memcpy(joined, held, size_t(heldCount));
        const qsizetype taken = std::min<qsizetype>(n, 3);
        std::memcpy(joined + heldCount, p, size_t(taken));
        const qsizetype joinedCount = heldCount + taken;
        qsizetype j = 0;
        // Only sequences that begin in the held bytes are read here. One may run into the taken
        // bytes, and j - heldCount then gives how many of p's bytes were used.
        while (j < heldCount) {
            const int length = sequenceLength(joined + j, joinedCount - j);
            // Only possible when p had fewer than three bytes and all of them were joined, so
            // nothing of p is left unread.
            if (length < 0) { // still too short: wait for more
                heldCount = int(joinedCount - j);
                std::memmove(held, joined + j, size_t(heldCount));
                return;
            }
            if (length > 0) {
                out.bytes(joined + j, length);
                j += length;
            } else {
                out.character(rawByteCharacter(joined[j]));
                ++j;
            }
        }
        i = j - heldCount;
        heldCount = 0;
    }
    while (i < n) {
        const qsizetype run = asciiRunEnd(p, i, n);
        if (run > i) {
            out.bytes(p + i, run - i);
            i = run;
            if (i == n)
                break;
        }
        const int length = sequenceLength(p + i, n - i);
        if (length < 0) {
            heldCount = int(n - i);
            std::memcpy(held, p + i, size_t(heldCount));
            return;
        }
        if (length > 0) {
            out.bytes(p + i, length);
            i += length;
        } else {
            // A malformed byte becomes a raw character one byte at a time, so the byte after it
            // gets its own chance to start a sequence.
            out.character(rawByteCharacter(p[i]));
            ++i;
        }
    }
}

const unsigned char* bytesOf(const char* data)
{
    return reinterpret_cast<const unsigned char*>(data);
}

// Room for `most` more bytes at the end of `out`; the writer's start.
char* makeRoom(QByteArray& out, qsizetype most)
{
    // out grows by the worst case first; finishRoom then shrinks it to what was actually written.
    const qsizetype size = out.size();
    out.resize(size + most);
    return out.data() + size;
}

void finishRoom(QByteArray& out, const char* w)
{
    out.resize(w - out.constData());
}

} // namespace

bool isAscii(const char* data, qsizetype size)
{
    return asciiRunEnd(bytesOf(data), 0, size) == size;
}

QString decode(const char* data, qsizetype size)
{
    // ASCII is the same in CP932 and Latin-1, so pure ASCII skips the decoder.
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    QString text;
    // Each byte yields at most one UTF-16 unit.
    text.reserve(size);
    Utf16Out out{text};
    int lead = -1;
    decodeCp932(lead, bytesOf(data), size, out);
    if (lead >= 0)
        out.character(rawByteCharacter(uchar(lead)));
    return text;
}

QString decode(const QByteArray& bytes)
{
    return decode(bytes.constData(), bytes.size());
}

qsizetype Utf8Decoder::measure(const char* data, qsizetype size)
{
    CountOut out;
    // measure moves m_lead on just as decode does, so a counting pass and a writing pass over the
    // same bytes each need their own state.
    decodeCp932(m_lead, bytesOf(data), size, out);
    return out.n;
}

void Utf8Decoder::decode(const char* data, qsizetype size, QByteArray& out)
{
    // Three bytes at most for each byte (a kept byte, a half-width katakana).
    Utf8Out w{makeRoom(out, 3 * size + 3)};
    decodeCp932(m_lead, bytesOf(data), size, w);
    finishRoom(out, w.w);
}

qsizetype Utf8Decoder::measureEnd()
{
    const qsizetype n = m_lead >= 0 ? 3 : 0;
    // Clearing the lead as end() does leaves a counting pass in the same state as a writing pass.
    m_lead = -1;
    return n;
}

void Utf8Decoder::end(QByteArray& out)
{
    if (m_lead >= 0) {
        Utf8Out w{makeRoom(out, 3)};
        w.character(rawByteCharacter(uchar(m_lead)));
        finishRoom(out, w.w);
    }
    m_lead = -1;
}

qsizetype Utf8Keeper::measure(const char* data, qsizetype size)
{
    CountOut out;
    keepUtf8(m_held, m_heldCount, bytesOf(data), size, out);
    return out.n;
}

void Utf8Keeper::decode(const char* data, qsizetype size, QByteArray& out)
{
    // Each held byte may also become a three-byte raw character, so held bytes count toward the
    // room.
    Utf8Out w{makeRoom(out, 3 * (size + m_heldCount))};
    keepUtf8(m_held, m_heldCount, bytesOf(data), size, w);
    finishRoom(out, w.w);
}

qsizetype Utf8Keeper::measureEnd()
{
    const qsizetype n = 3 * m_heldCount;
    m_heldCount = 0;
    return n;
}

void Utf8Keeper::end(QByteArray& out)
{
    Utf8Out w{makeRoom(out, 3 * m_heldCount)};
    // Bytes still held never finished a sequence.
    for (int k = 0; k < m_heldCount; ++k)
        w.character(rawByteCharacter(m_held[k]));
    finishRoom(out, w.w);
    m_heldCount = 0;
}

// ------------------------------------------------------------------ encoding

namespace {

struct CodeOut
{
    char* w;
    void bytes(const unsigned char* p, qsizetype n)
    {
        std::memcpy(w, p, size_t(n));
        w += n;
    }
    void code(unsigned code)
    {
        // A code above 0xFF is a pair, written lead byte first.
        if (code > 0xFF)
            *w++ = char(code >> 8);
        *w++ = char(code & 0xFF);
    }
};

struct NoOut
{
    void bytes(const unsigned char*, qsizetype) {}
    void code(unsigned) {}
};

// The work of Encoder, one character at a time; front ends for UTF-8 and
// UTF-16 feed it.
class EncodeState
{
public:
    // The references point into the Encoder, so a pending lead and the first loss carry over from
    // piece to piece.
    EncodeState(bool exact, int& pendingLead, qsizetype& pendingPosition, qsizetype& loss)
        : m_exact(exact), m_pendingLead(pendingLead), m_pendingPosition(pendingPosition),
          m_loss(loss)
    {
    }

    // A run of ASCII bytes; false when the text stops here (Exact mode).
    template <typename Out> bool ascii(const unsigned char* p, qsizetype n, Out& out)
    {
        // An ASCII byte can be the trail of a kept lead, since trails start at 0x40, so the lead
        // is settled against the run's first byte.
        if (!settlePending(p[0]))
            return false;
        out.bytes(p, n);
        return true;
    }

    // One character from 0x80 up at UTF-8 offset `at`; c > 0x10FFFF for
    // bytes that are not text at all.
    template <typename Out> bool character(char32_t c, qsizetype at, Out& out)
    {
        const bool raw = isRawByte(c);
        // A raw character goes back to its byte. A character above the basic plane has no code.
        unsigned code = raw ? unsigned(c - kRawByteBase) : c < 0x10000 ? codeTable()[c] : 0;
        const bool missing = code == 0;
        if (missing)
            code = '?';
        // Only the first byte written can complete a kept lead.
        if (!settlePending(code > 0xFF ? code >> 8 : code))
            return false;
        if (missing && !lost(at))
            return false;
        if (raw) {
            if (isKatakana(code) && !lost(at)) // would read back as a katakana
                return false;
            if (isLead(code)) {
                // Whether this byte is exact depends on the next byte written, so it is settled
                // then and any loss is recorded at this position.
                m_pendingLead = int(code);
                m_pendingPosition = at;
            }
        }
        out.code(code);
        return true;
    }

private:
    // A kept lead byte is exact unless the byte after it completes a code.
    bool settlePending(unsigned nextByte)
    {
        if (m_pendingLead < 0)
            return true;
        const int lead = m_pendingLead;
        m_pendingLead = -1;
        // If the next byte pairs with the kept lead, the two would read back as one character, so
        // the loss is placed at the lead.
        return !pairCharacter(unsigned(lead), nextByte) || lost(m_pendingPosition);
    }

    bool lost(qsizetype at)
    {
        // Only the first loss's offset is kept. In lossy mode writing goes on; in Exact mode the
        // false result stops the run.
        if (m_loss < 0)
            m_loss = at;
        return !m_exact;
    }

    bool m_exact;
    int& m_pendingLead;
    qsizetype& m_pendingPosition;
    qsizetype& m_loss;
};

} // namespace

template <typename Out> bool Encoder::run(QByteArrayView utf8, Out& out)
{
    EncodeState state(m_mode == Mode::Exact, m_pendingLead, m_pendingPosition, m_loss);
    const unsigned char* p = bytesOf(utf8.data());
    const qsizetype n = utf8.size();
    qsizetype i = 0;
    bool going = true;
    while (going && i < n) {
        const qsizetype run = asciiRunEnd(p, i, n);
        if (run > i) {
            going = state.ascii(p + i, run - i, out);
            i = run;
            continue;
        }
        const int length = sequenceLength(p + i, n - i);
        // A byte that starts no well-formed sequence becomes 0x110000, which has no code, so it is
        // written as "?" and counted as a loss. Each piece is read on its own, so a sequence cut
        // at the piece's end is read this way byte by byte.
        const char32_t c = length > 0 ? sequenceValue(p + i, length) : char32_t(0x110000);
        // m_consumed + i is the offset in the whole UTF-8 text, across all pieces.
        going = state.character(c, m_consumed + i, out);
        i += length > 0 ? length : 1;
    }
    m_consumed += n;
    return going;
}

bool Encoder::encode(QByteArrayView utf8, QByteArray& out)
{
    // A character never takes more bytes in CP932 than in UTF-8.
    CodeOut w{makeRoom(out, utf8.size())};
    const bool going = run(utf8, w);
    // Worked: a four-byte character shrinks to one "?" byte, and a two-byte one to at most two
    // bytes.
    finishRoom(out, w.w);
    return going;
}

bool Encoder::check(QByteArrayView utf8)
{
    NoOut out;
    return run(utf8, out);
}

namespace {

// UTF-16 front end; offsets reported are those of the UTF-8 form.
bool encodeUtf16(QStringView text, bool exact, QByteArray& bytes)
{
    int pendingLead = -1;
    qsizetype pendingPosition = 0, loss = -1;
    EncodeState state(exact, pendingLead, pendingPosition, loss);
    bytes.clear();
    // Each UTF-16 unit gives at most two bytes; a surrogate pair, two units, gives one "?".
    CodeOut w{makeRoom(bytes, 2 * text.size())};
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype at = 0;
    bool going = true;
    for (qsizetype i = 0; going && i < n; ++i) {
        char32_t c = p[i];
        // A lone surrogate is no character and is written as "?", counted as a loss.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), p[++i]);
        else if (QChar::isSurrogate(c))
            c = 0x110000; // not a character
        if (c < 0x80) {
            const unsigned char b = uchar(c);
            going = state.ascii(&b, 1, w);
        } else {
            going = state.character(c, at, w);
        }
        // at follows the UTF-8 length of each character: in "aé", "a" is at 0, "é" at 1 and the
        // next character at 3.
        at += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    finishRoom(bytes, w.w);
    return going;
}

} // namespace

QByteArray encode(const QString& text)
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    QByteArray bytes;
    // Lossy mode: the result is ignored, and characters without a code are written as "?".
    encodeUtf16(text, false, bytes);
    return bytes;
}

bool encodeExactly(QStringView text, QByteArray* bytes)
{
    QByteArray out;
    // *bytes is set only on success; a null pointer just tests the text.
    if (!encodeUtf16(text, true, out))
        return false;
    if (bytes)
        *bytes = std::move(out);
    return true;
}

// ------------------------------------------------------------ UTF-8 writing

void Utf8Writer::flush(QByteArray& out)
{
    out.append(reinterpret_cast<const char*>(m_held), m_heldCount);
    m_heldCount = 0;
}

// Writes UTF-8 in which raw characters become their own bytes again, except where held raw bytes
// would themselves form a well-formed sequence and so read back as a real character.
void Utf8Writer::write(QByteArrayView utf8, QByteArray& out)
{
    const unsigned char* p = bytesOf(utf8.data());
    const qsizetype n = utf8.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype run = asciiRunEnd(p, i, n);
        if (run > i) {
            flush(out);
            out.append(reinterpret_cast<const char*>(p + i), run - i);
            i = run;
            continue;
        }
        const int length = sequenceLength(p + i, n - i);
        const char32_t c = length > 0 ? sequenceValue(p + i, length) : 0;
        // Real characters, and bytes that start no sequence, go out unchanged after any held
        // bytes.
        if (!isRawByte(c)) {
            flush(out);
            const qsizetype size = length > 0 ? length : 1;
            out.append(reinterpret_cast<const char*>(p + i), size);
            i += size;
            continue;
        }
        i += length;
        const unsigned char b = uchar(c - kRawByteBase);
        // A raw continuation byte after held bytes may finish a sequence. -1 means keep waiting,
        // above 0 means the bytes would read as a character, and 0 means they cannot.
        if (m_heldCount > 0 && b >= 0x80 && b <= 0xBF) {
            m_held[m_heldCount++] = b;
            const int verdict = sequenceLength(m_held, m_heldCount);
            if (verdict < 0)
                continue; // could still turn into a character
            if (verdict > 0) {
                // As bytes they would read as one character: the lead byte
                // goes as its reserved character, the rest as bytes.
                char lead[3];
                // Worked: raw C3 A9 written plainly would read back as "é". Instead the UTF-8 of
                // C3's raw character is written, then A9, which read alone starts no sequence and
                // comes back as a raw byte.
                out.append(lead, putUtf8(lead, rawByteCharacter(m_held[0])) - lead);
                out.append(reinterpret_cast<const char*>(m_held + 1), m_heldCount - 1);
                m_heldCount = 0;
            } else {
                flush(out);
            }
            continue;
        }
        flush(out);
        // Only C2–F4 can begin a sequence, so only they are held; other raw bytes go straight out.
        if (b >= 0xC2 && b <= 0xF4) {
            m_held[0] = b;
            m_heldCount = 1;
        } else {
            out.append(char(b));
        }
    }
}

void Utf8Writer::end(QByteArray& out)
{
    // Bytes still held at the end finished no sequence, so they go out as themselves.
    flush(out);
}

} // namespace Cp932
