#pragma once

#include "platform/dialog_service.h"

#include <functional>
#include <QList>
#include <QStringList>

// Answers boxes from a script and records every box shown.
class ScriptedDialogService : public DialogService
{
public:
    int showBox(const BoxRequest& request) override;

    void answer(int button) { m_answers.append(button); }
    // Used when the script has run out of answers.
    void setDefaultAnswer(int button) { m_defaultAnswer = button; }
    // Runs while a box is up, before it is answered (something that happens
    // meanwhile, such as a close of the program).
    std::function<void(const BoxRequest&)> whenShown;
    const QList<BoxRequest>& shown() const { return m_shown; }
    QStringList shownTexts() const;
    void clear()
    {
        m_shown.clear();
        m_answers.clear();
    }

    FileDialogAnswer fileDialog(const FileDialogRequest& request) override;
    bool fontDialog(FontChoice& font) override;
    bool colorDialog(int& color) override;
    void beep() override { ++m_beeps; }

    // Scripted answers of the other dialogs; an empty script cancels.
    void answerFile(const QString& path, int filterIndex = 1)
    {
        m_files.append(FileDialogAnswer{true, path, filterIndex});
    }
    void answerFileCancel() { m_files.append(FileDialogAnswer()); }
    void answerFont(const FontChoice& font) { m_fonts.append(font); }
    void answerColor(int color) { m_colors.append(color); }
    const QList<FileDialogRequest>& fileRequests() const { return m_fileRequests; }
    int beeps() const { return m_beeps; }

private:
    QList<BoxRequest> m_shown;
    QList<int> m_answers;
    int m_defaultAnswer = 0; // 0: the first button offered
    QList<FileDialogAnswer> m_files;
    QList<FileDialogRequest> m_fileRequests;
    QList<FontChoice> m_fonts;
    QList<int> m_colors;
    int m_beeps = 0;
};
