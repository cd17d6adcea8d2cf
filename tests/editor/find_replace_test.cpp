#include "editor/find_replace.h"

#include <gtest/gtest.h>

using FindReplace::Direction;

namespace {

QByteArray u8(const char* text)
{
    return QByteArray(text);
}

} // namespace

// Only a-z and A-Z meet; full-width and accented letters, kana and every
// character the NC text uses as punctuation must match exactly.
TEST(FindReplaceSearch, IgnoresTheCaseOfAsciiLettersOnlyAndIsLiteral)
{
    struct Case
    {
        const char* text;
        const char* needle;
        qsizetype expected;
    } cases[] = {
        {"X1.G01", "g01", 3},
        {"x1.g01", "G01", 3},
        {"Ｇ01 ｇ01", "ｇ01", 6}, // full-width letters: bytes as they are
        {"É1 é1", "é1", 4},
        {"ä", "Ä", -1},
        {"#100=[#1*2.](X)", "[#1*2.]", 5}, // no pattern characters
        {"G01.5 G0115", "1.5", 2},
        {"G01X1 G01*1", "1*1", 8},
        {"A\\B+C?", "\\B+C?", 1},
        {"N1(^$|)", "(^$|)", 2},
        {"N1(A)", "(", 2},
        {"(あ)g01(ｶ)G01", "(ｶ)g01", 8}, // around multibyte text, in bytes
        {"アG01", "あG01", -1},
        {"G01", "", -1}, // nothing to look for finds nothing
        {"G0", "G01", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindReplace::findForward(u8(c.text), u8(c.needle), 0), c.expected)
            << c.text << " / " << c.needle;
        EXPECT_EQ(FindReplace::findBackward(u8(c.text), u8(c.needle), qstrlen(c.text)), c.expected)
            << c.text << " / " << c.needle;
    }
    EXPECT_TRUE(FindReplace::findAll(u8("G01"), u8("")).isEmpty());

    EXPECT_EQ(FindReplace::replacementText(QStringLiteral("g02x-1.(é ｇ あ)")),
              QStringLiteral("G02X-1.(é ｇ あ)"));
}

// The caret is the selection's start; a selected match is never found
// again, an adjacent one is never skipped.
TEST(FindReplaceSearch, FindNextFromTheSelection)
{
    struct Case
    {
        const char* text;
        qsizetype selectionStart;
        qsizetype selectionEnd;
        Direction direction;
        qsizetype expected;
    } cases[] = {
        {"G01G01", 0, 0, Direction::Down, 0},  {"G01G01", 0, 3, Direction::Down, 3},
        {"G01G01", 3, 6, Direction::Down, -1}, {"G01G01", 3, 6, Direction::Up, 0},
        {"G01G01", 0, 3, Direction::Up, -1},   {"G01G01", 6, 6, Direction::Up, 3},
        {"G01G01", 1, 1, Direction::Up, 0}, // a match the caret stands in
        {"GGG", 0, 0, Direction::Down, 0},  // overlapping occurrences
        {"GGG", 0, 2, Direction::Down, -1},    {"GGG", 3, 3, Direction::Up, 1},
    };
    for (const Case& c : cases) {
        const QByteArray needle = QByteArray(c.text).startsWith("GGG") ? "GG" : "G01";
        EXPECT_EQ(FindReplace::findNext(u8(c.text), needle, c.selectionStart, c.selectionEnd,
                                        c.direction),
                  c.expected)
            << c.text << " " << c.selectionStart << "-" << c.selectionEnd << " "
            << (c.direction == Direction::Up ? "up" : "down");
    }
}

// Upwards: the rightmost occurrence before the caret in the caret's line,
// else the rightmost one of the nearest line above that has one; positions
// counted in the text's own bytes whatever its line ends are.
TEST(FindReplaceSearch, BackwardInTheCaretsLineAndTheLinesAbove)
{
    const QByteArray text = "G01 X1.\r\n"     // 0
                            "N5\n"            // 9   (a lone LF line end)
                            "N10 G01 G01\r\n" // 12
                            "N20\r\n";        // 25
    const QByteArray needle = "g01";
    const qsizetype line3 = 12;
    struct Case
    {
        qsizetype caret;
        qsizetype expected;
    } cases[] = {
        {line3 + 8, line3 + 4},  // just before the second: the first
        {line3 + 11, line3 + 8}, // end of the line: the second
        {line3, 0},              // start of the line: the last one above
        {25, line3 + 8},         // a line below
        {0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindReplace::findNext(text, needle, c.caret, c.caret, Direction::Up), c.expected)
            << c.caret;
}

TEST(FindReplaceAll, EveryOccurrenceOnceAndInsertedTextIsNotSearchedAgain)
{
    struct Case
    {
        const char* text;
        const char* needle;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"G01 g01\r\nG01", "G01", "G01X", "G01X G01X\r\nG01X"}, // ends
        {"GGGG", "GG", "G", "GG"},                              // none overlapping
        {"N1 (あ)G01(ｶ)", "g01", "G02", "N1 (あ)G02(ｶ)"},
        {"X1.0Y1.0", ".0", "", "X1Y1"},
        {"G01\r\nG02\r\n", "\r\nG02", "", "G01\r\n"},
        {"G00", "G01", "G02", "G00"},
    };
    for (const Case& c : cases) {
        const QList<qsizetype> matches = FindReplace::findAll(u8(c.text), u8(c.needle));
        EXPECT_EQ(FindReplace::replaced(u8(c.text), matches, qstrlen(c.needle), u8(c.replacement)),
                  QByteArray(c.expected))
            << c.text;
    }
}

// Replace of one occurrence takes the selection only when it reads as the
// search text upper-cased.
TEST(FindReplaceOne, SelectionMustReadAsTheUpperCasedSearchText)
{
    struct Case
    {
        const char* selection;
        const char* search;
        bool replaced;
    } cases[] = {
        {"G01", "g01", true},   {"G01", "G01", true}, {"g01", "g01", false}, {"g01", "G01", false},
        {"G01X", "G01", false}, {"", "G01", false},   {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FindReplace::selectionTakesReplacement(u8(c.selection), QString::fromUtf8(c.search)),
            c.replaced)
            << c.selection << " / " << c.search;
}

TEST(FindReplaceDialogs, SearchTextFromTheSelectionAndWhenCommandsRun)
{
    EXPECT_EQ(FindReplace::searchTextFromSelection("G01\r\nG02", 100), QStringLiteral("G01G02"));
    EXPECT_EQ(FindReplace::searchTextFromSelection("A\r\nB\r\nC", 100), QStringLiteral("AB\r\nC"));
    EXPECT_EQ(FindReplace::searchTextFromSelection("あいう", 2), QStringLiteral("あい"));
    // A long selection is cut, never in the middle of a character.
    EXPECT_EQ(FindReplace::searchTextFromSelection(QByteArray("\xF0\x9F\x98\x80") + "G01", 1),
              QString());

    EXPECT_FALSE(FindReplace::commandsEnabled(QString(), false));
    EXPECT_FALSE(FindReplace::commandsEnabled(QStringLiteral("G01"), true));
    EXPECT_TRUE(FindReplace::commandsEnabled(QStringLiteral("G01"), false));
}
