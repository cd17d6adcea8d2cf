/*
 * Every box request is recorded and whenShown is run before it is answered. Answers come from the
 * queued answers in order, then from the default answer if nonzero, otherwise from the first of
 * Yes, Ok, No and Cancel that the box offers, and Ok if it offers none. File, font and colour
 * dialogs pop their own queues and cancel when a queue is empty.
 */
#include "support/scripted_dialog_service.h"

int ScriptedDialogService::showBox(const BoxRequest& request)
{
    m_shown.append(request);
    if (whenShown)
        whenShown(request);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (m_defaultAnswer != 0)
        return m_defaultAnswer;
    // Order of preference, not order in the box: a box offering No|Yes is answered Yes.
    for (int button : {BoxButton::Yes, BoxButton::Ok, BoxButton::No, BoxButton::Cancel}) {
        if (request.buttons & button)
            return button;
    }
    return BoxButton::Ok;
}

QStringList ScriptedDialogService::shownTexts() const
{
    QStringList texts;
    for (const BoxRequest& r : m_shown)
        texts.append(r.text);
    return texts;
}

FileDialogAnswer ScriptedDialogService::fileDialog(const FileDialogRequest& request)
{
    m_fileRequests.append(request);
    if (m_files.isEmpty())
        return {};
    return m_files.takeFirst();
}

bool ScriptedDialogService::fontDialog(FontChoice& font)
{
    if (m_fonts.isEmpty())
        return false;
    font = m_fonts.takeFirst();
    return true;
}

bool ScriptedDialogService::colorDialog(int& color)
{
    if (m_colors.isEmpty())
        return false;
    color = m_colors.takeFirst();
    return true;
}
