#include "nctools/nc_text.h"
#include "support/qt_print.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

// Lines end at CR LF, at LF and at a CR on its own, as in the editor; a text
// that ends with a line end has an empty last line.
TEST(NcText, LinesEndWhereTheEditorEndsThem)
{
    struct Case
    {
        const char* text;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"O1", {"O1"}},
        {"O1\nX1\n", {"O1", "X1", ""}},
        {"O1\r\nX1\rY1\n\nZ", {"O1", "X1", "Y1", "", "Z"}},
        {"O1\n\r\nX1", {"O1", "", "X1"}},
        {"\r\r", {"", "", ""}},
    };
    for (const Case& c : cases) {
        const QByteArray bytes(c.text);
        for (const NcText& text : {NcText(bytes), NcText(bytes, LineStarts(bytes))}) {
            ASSERT_EQ(text.lineCount(), c.lines.size()) << c.text;
            for (int i = 0; i < text.lineCount(); ++i)
                EXPECT_EQ(text.line(i).toByteArray(), c.lines[i]) << c.text << " line " << i;
            // Outside the text there is no line rather than a crash.
            EXPECT_TRUE(text.line(-1).isEmpty());
            EXPECT_TRUE(text.line(text.lineCount()).isEmpty());
        }
    }
    EXPECT_EQ(NcText().lineCount(), 0);
}
