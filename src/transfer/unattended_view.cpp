/*
 * Answers a box with nobody present: answerOf prefers Yes, then Ok, otherwise Cancel, and ask logs
 * the box text and the answer before returning it.
 */
#include "transfer/unattended_view.h"

#include "common/transfer_state.h"

int UnattendedView::answerOf(const BoxRequest& box)
{
    if (box.buttons & BoxButton::Yes)
        return BoxButton::Yes;
    if (box.buttons & BoxButton::Ok)
        return BoxButton::Ok;
    return BoxButton::Cancel;
}

int UnattendedView::ask(const BoxRequest& box)
{
    const int answer = answerOf(box);
    const QString word = answer == BoxButton::Yes  ? QStringLiteral("はい")
                         : answer == BoxButton::Ok ? QStringLiteral("OK")
                                                   : QStringLiteral("ｷｬﾝｾﾙ");
    // simplified() folds the box's line breaks into single spaces, so each question is logged on
    // one line.
    m_state.log(QStringLiteral("  無人運転の為､確認に応答: ") + box.text.simplified() +
                QStringLiteral(" => ") + word + QLatin1Char('\n'));
    return answer;
}
