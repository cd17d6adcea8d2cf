/*
 * Classifies one typed character for the selection-number field and supplies the refusal box's
 * text and caption. Enter needs text in the field; Backspace and "012345-" always pass.
 */
#include "serial/auto_selection.h"

namespace AutoSelection {

KeyVerdict ClassifyKey(QChar key, bool fieldEmpty)
{
    // '\n' counts as Enter in the same way as '\r'.
    if (key == QLatin1Char('\r') || key == QLatin1Char('\n'))
        return fieldEmpty ? KeyVerdict::Refuse : KeyVerdict::ConfirmOn;
    if (key == QLatin1Char('\b'))
        return KeyVerdict::Accept;
    if (QStringLiteral("012345-").contains(key))
        return KeyVerdict::Accept;
    return KeyVerdict::Refuse;
}

QString RefusalText()
{
    return QString::fromUtf8("この文字は変更できません｡\n");
}

QString RefusalCaption()
{
    return QString::fromUtf8("確認");
}

} // namespace AutoSelection
