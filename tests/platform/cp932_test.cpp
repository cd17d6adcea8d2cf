#include "platform/cp932.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define KELVRA_HAVE_ICONV 1
#endif

namespace {

QString raw(unsigned char byte)
{
    return QString(QChar(Cp932::rawByteCharacter(byte)));
}

// Any byte values, or mostly high ones with some printable ASCII between.
// `withoutTwins` leaves out the lead bytes of the codes that share their
// character with another code (87, ED, EE, FA): those are written as the
// one code Windows writes for the character.
QByteArray randomBytes(QRandomGenerator& random, qsizetype size, bool uniform,
                       bool withoutTwins = false)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        do {
            b = char(uniform             ? random.bounded(256)
                     : random.bounded(4) ? random.bounded(0x80, 256)
                                         : random.bounded(0x20, 0x80));
        } while (withoutTwins &&
                 (uchar(b) == 0x87 || uchar(b) == 0xED || uchar(b) == 0xEE || uchar(b) == 0xFA));
    }
    return bytes;
}

// Decodes in pieces cut at random places, as LoadDocument reads a file.
template <typename Decoder>
QByteArray inPieces(const QByteArray& bytes, QRandomGenerator& random, qsizetype* measured)
{
    Decoder counter, decoder;
    QByteArray out;
    *measured = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype piece = std::min<qsizetype>(random.bounded(1, 7), bytes.size() - at);
        *measured += counter.measure(bytes.constData() + at, piece);
        decoder.decode(bytes.constData() + at, piece, out);
        at += piece;
    }
    *measured += counter.measureEnd();
    decoder.end(out);
    return out;
}

} // namespace

#ifdef KELVRA_HAVE_ICONV
// The table was taken from this converter: every code must still agree, and
// so must the code written for each character (where two codes give one
// character, the one Windows writes).
TEST(Cp932, AgreesWithTheSystemConverterOnEveryCode)
{
    iconv_t toUnicode = iconv_open("UTF-16LE", "CP932");
    iconv_t fromUnicode = iconv_open("CP932", "UTF-16LE");
    ASSERT_NE(toUnicode, iconv_t(-1));
    ASSERT_NE(fromUnicode, iconv_t(-1));
    const auto convert = [](iconv_t cd, QByteArray in) -> std::optional<QByteArray> {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* ip = in.data();
        char* op = out;
        size_t il = size_t(in.size()), ol = sizeof out;
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0)
            return std::nullopt;
        return QByteArray(out, qsizetype(sizeof out - ol));
    };
    int checked = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        for (int trail = -1; trail < 0x100; ++trail) {
            QByteArray code(1, char(lead));
            if (trail >= 0)
                code.append(char(trail));
            const std::optional<QByteArray> utf16 = convert(toUnicode, code);
            if (!utf16 || utf16->size() != 2)
                continue; // not one character for the system either
            const QString expected(QChar(uchar((*utf16)[0]) | uchar((*utf16)[1]) << 8));
            ASSERT_EQ(Cp932::decode(code), expected) << code.toHex().constData();
            const std::optional<QByteArray> written = convert(
                fromUnicode, QByteArray(reinterpret_cast<const char*>(expected.utf16()), 2));
            ASSERT_TRUE(written);
            EXPECT_EQ(Cp932::encode(expected), *written) << code.toHex().constData();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 191 + 9604); // single bytes and pairs
    iconv_close(toUnicode);
    iconv_close(fromUnicode);
}
#endif

TEST(Cp932, BytesThatAreNotTextComeBackUnchanged)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    const QString maru = QStringLiteral("丸");
    const Case cases[] = {
        {"\x80\xA0\xFD\xFE\xFF", raw(0x80) + raw(0xA0) + raw(0xFD) + raw(0xFE) + raw(0xFF)},
        {"A\x81", "A" + raw(0x81)},                         // lead byte at the end
        {"\x81\x0D\x0A", raw(0x81) + "\r\n"},               // lead byte before a line end
        {"\x85\x40", raw(0x85) + "@"},                      // code without a character
        {"\xEF\xBB\xBF", raw(0xEF) + QStringLiteral("ｻｿ")}, // a UTF-8 mark is no CP932
        {"\x1A\x1C\x7F", "\x1A\x1C\x7F"},                   // control bytes are themselves
        {"\x8A\xDB\x85\x9F", maru + raw(0x85) + raw(0x9F)}, // 9F a lead byte again
    };
    for (const Case& c : cases) {
        const QString text = Cp932::decode(c.bytes);
        EXPECT_EQ(text, c.text) << c.bytes.toHex().constData();
        QByteArray back;
        EXPECT_TRUE(Cp932::encodeExactly(text, &back)) << c.bytes.toHex().constData();
        EXPECT_EQ(back, c.bytes);
        EXPECT_EQ(Cp932::encode(text), c.bytes);
    }
}

// Whatever the bytes, decoding and encoding again gives them back, whole or
// decoded piece by piece, and measure() foretells the UTF-8 size.
TEST(Cp932, AnyBytesSurviveAReadAndAWrite)
{
    QRandomGenerator random(932);
    for (int round = 0; round < 400; ++round) {
        const QByteArray bytes = randomBytes(random, random.bounded(0, 200), round % 2, true);
        const QString text = Cp932::decode(bytes);
        QByteArray back;
        ASSERT_TRUE(Cp932::encodeExactly(text, &back)) << bytes.toHex().constData();
        ASSERT_EQ(back, bytes);

        qsizetype measured = 0;
        const QByteArray utf8 = inPieces<Cp932::Utf8Decoder>(bytes, random, &measured);
        ASSERT_EQ(utf8, text.toUtf8()) << bytes.toHex().constData();
        EXPECT_EQ(measured, utf8.size());
        Cp932::Encoder encoder(Cp932::Encoder::Mode::Exact);
        QByteArray written;
        ASSERT_TRUE(encoder.encode(utf8, written));
        EXPECT_EQ(written, bytes);
    }
}

// A character with two codes is written with the one Windows writes (the
// text stays the same; only such a code changes).
TEST(Cp932, CharactersWithTwoCodesAreWrittenAsWindowsWritesThem)
{
    struct Case
    {
        QByteArray read;
        QByteArray written;
    };
    const Case cases[] = {
        {"\xED\x40", "\xFA\x5C"}, // 纊: NEC-selected IBM extension, IBM extension
        {"\xEE\xEF", "\xFA\x40"}, // ⅰ
        {"\x87\x90", "\x81\xE0"}, // ≒: NEC row 13, JIS X 0208
        {"\xFA\x4A", "\x87\x54"}, // Ⅰ: IBM extension, NEC row 13
        {"\xFA\x5C", "\xFA\x5C"},
    };
    for (const Case& c : cases) {
        const QString text = Cp932::decode(c.read);
        EXPECT_EQ(text.size(), 1);
        EXPECT_EQ(Cp932::encode(text), c.written) << c.read.toHex().constData();
        EXPECT_TRUE(Cp932::encodeExactly(text, nullptr));
    }
}

// The loss check says exactly when a text would not come back: characters
// CP932 has no code for, and kept bytes that would join their neighbours.
TEST(Cp932, LossCheckFindsTheFirstCharacterThatWouldNotComeBack)
{
    struct Case
    {
        QString text;
        qsizetype lossAt; // UTF-8 offset, -1: exact
    };
    const Case cases[] = {
        {QStringLiteral("O1 (外径 φ20)"), -1},
        {QStringLiteral("(Ø20) Ø"), 1},
        {QStringLiteral("üb"), 0},
        {QStringLiteral("A😀"), 1},
        {"A" + raw(0x81), -1},             // a lone lead byte at the end
        {"A" + raw(0x81) + "\r\n", -1},    // before a line end
        {"A" + raw(0x81) + "A", 1},        // 81 41 would read as "、"
        {"AB" + raw(0x81) + raw(0xBF), 2}, // 81 BF is "∩"
        {"A" + raw(0xB1), 1},              // B1 alone reads as "ｱ"
        {raw(0xFD) + raw(0x85) + "@", -1}, // 85 40 has no character
    };
    for (const Case& c : cases) {
        Cp932::Encoder check(Cp932::Encoder::Mode::Exact);
        EXPECT_EQ(check.check(c.text.toUtf8()), c.lossAt < 0) << qPrintable(c.text);
        EXPECT_EQ(check.lossPosition(), c.lossAt) << qPrintable(c.text);
        // Replacing writes on and marks what it could not hold.
        Cp932::Encoder replacing(Cp932::Encoder::Mode::Replacing);
        QByteArray bytes;
        EXPECT_TRUE(replacing.encode(c.text.toUtf8(), bytes));
        EXPECT_EQ(replacing.lossPosition(), c.lossAt);
        EXPECT_EQ(Cp932::decode(bytes) == c.text, c.lossAt < 0) << qPrintable(c.text);
        EXPECT_EQ(Cp932::encodeExactly(c.text, nullptr), c.lossAt < 0);
    }
    EXPECT_EQ(Cp932::encode(QStringLiteral("Ø10 ü")), QByteArray("?10 ?"));
}

// Random mixes of text and kept bytes: the check agrees with what a write
// and a read really give, including across piece boundaries.
TEST(Cp932, LossCheckAgreesWithARealRoundTrip)
{
    QRandomGenerator random(31);
    const QList<QString> parts = {QStringLiteral("A"), QStringLiteral("あ"),
                                  QStringLiteral("ｱ"), QStringLiteral("@"),
                                  QStringLiteral("Ø"), QStringLiteral("\r\n")};
    for (int round = 0; round < 2000; ++round) {
        QString text;
        for (int k = random.bounded(1, 6); k > 0; --k) {
            if (random.bounded(2))
                text += raw(uchar(random.bounded(0x80, 0x100)));
            else
                text += parts[random.bounded(parts.size())];
        }
        const QByteArray utf8 = text.toUtf8();
        Cp932::Encoder encoder(Cp932::Encoder::Mode::Replacing);
        QByteArray bytes;
        const qsizetype cut = random.bounded(utf8.size() + 1);
        // Cut on a character boundary.
        qsizetype at = cut;
        while (at < utf8.size() && (uchar(utf8[at]) & 0xC0) == 0x80)
            ++at;
        encoder.encode(QByteArrayView(utf8).first(at), bytes);
        encoder.encode(QByteArrayView(utf8).sliced(at), bytes);
        EXPECT_EQ(encoder.lossPosition() < 0, Cp932::decode(bytes) == text)
            << utf8.toHex().constData();
    }
}

// UTF-8 files: bytes that are not UTF-8 are kept as their reserved
// characters; the UTF-8 writer gives them back and never loses a character.
TEST(Cp932, Utf8FilesKeepTheirBytes)
{
    QRandomGenerator random(8);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = randomBytes(random, random.bounded(0, 120), round % 2);
        bytes += QStringLiteral("Ø加工").toUtf8();
        qsizetype measured = 0;
        const QByteArray text = inPieces<Cp932::Utf8Keeper>(bytes, random, &measured);
        EXPECT_EQ(measured, text.size());
        ASSERT_TRUE(QString::fromUtf8(text).toUtf8() == text) << "well-formed UTF-8";
        Cp932::Utf8Writer writer;
        QByteArray written;
        writer.write(text, written);
        writer.end(written);
        // Bytes only differ where the file itself held a reserved character.
        if (!QString::fromUtf8(bytes).contains(
                QRegularExpression(QStringLiteral("[\\x{EF80}-\\x{EFFF}]")))) {
            EXPECT_EQ(written, bytes) << bytes.toHex().constData();
        }
        Cp932::Utf8Keeper again;
        QByteArray reread;
        again.decode(written.constData(), written.size(), reread);
        again.end(reread);
        EXPECT_EQ(reread, text) << bytes.toHex().constData();
    }
    // Kept bytes that would join into a character are written as themselves.
    for (const QString& text :
         {raw(0xC3) + raw(0xBC), raw(0xE3) + raw(0x81) + raw(0x82) + "x",
          raw(0xF0) + raw(0x9F) + raw(0x98) + raw(0x80), raw(0xE0) + raw(0x80)}) {
        Cp932::Utf8Writer writer;
        QByteArray written;
        writer.write(text.toUtf8(), written);
        writer.end(written);
        Cp932::Utf8Keeper keeper;
        QByteArray reread;
        keeper.decode(written.constData(), written.size(), reread);
        keeper.end(reread);
        EXPECT_EQ(QString::fromUtf8(reread), text) << written.toHex().constData();
    }
}
