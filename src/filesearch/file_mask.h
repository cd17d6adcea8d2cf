#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A file mask as the search takes it: "*" for any run of characters, "?"
// for one, "[...]" for one of a set ("[A-F]", "[!0-9]" for none of them),
// letter case ignored. It is tested against the whole path, so "*" also
// runs over folder separators and a mask that begins with neither "*" nor
// the folder matches nothing.
class FileMask
{
public:
    // Nothing when the mask is malformed: a "[" without its "]", an empty
    // set, a range without its end.
    static std::optional<FileMask> parse(const QString& mask);

    bool matches(QStringView path) const;
    const QString& text() const { return m_text; }

private:
    struct Token
    {
        enum class Kind
        {
            Literal,
            AnyOne,
            AnyRun,
            Set
        };
        Kind kind = Kind::Literal;
        char16_t c = 0;                              // Literal, folded
        bool negated = false;                        // Set
        QList<std::pair<char16_t, char16_t>> ranges; // Set, folded
    };
    bool tokenMatches(const Token& token, char16_t c) const;

    QString m_text;
    QList<Token> m_tokens;
};

// The mask text split at every ";"; empty pieces stay (they match nothing).
QStringList SplitMaskText(const QString& text);
