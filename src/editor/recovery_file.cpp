/*
 * Keeps one pending recovered text, and the name of its document, as two files in the settings
 * folder. save first moves any text still waiting there aside under a timestamped name and then
 * writes the new pair. load reads the pair back, remove deletes both, and OfferQuestion only
 * builds the Yes/No box that asks about it.
 */
#include "editor/recovery_file.h"

#include "platform/app_paths.h"
#include "platform/replace_file.h"

#include <QDateTime>
#include <QFile>

namespace RecoveryFile {

QString textPath()
{
    return AppPaths::inPlace(QString::fromLatin1(AppPaths::kBaseName) +
                             QStringLiteral("_recovered.txt"));
}

QString namePath()
{
    return AppPaths::inPlace(QString::fromLatin1(AppPaths::kBaseName) +
                             QStringLiteral("_recovered.name"));
}

static bool write(const QString& path, QByteArrayView bytes, QString* error)
{
    QString why;
    // ReplaceFile's reason is prefixed with the path, so a caller that reports it can tell which
    // of the two files failed.
    if (ReplaceFile(path, bytes, &why))
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + why;
    return false;
}

bool save(QByteArrayView utf8, const QString& documentName, QString* error, QString* keptAside)
{
    AppPaths::ensureSettingsFolder();
    if (QFile::exists(textPath())) {
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString base = AppPaths::inPlace(QString::fromLatin1(AppPaths::kBaseName) +
                                               QStringLiteral("_recovered-") + stamp);
        QString aside = base + QStringLiteral(".txt");
        // Two moves within one second share a stamp, so the second becomes <stamp>_2.txt, then _3
        // and so on until a name is free.
        for (int n = 2; QFile::exists(aside); ++n)
            aside = base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".txt");
        if (!QFile::rename(textPath(), aside)) {
            if (error)
                *error = textPath() + QStringLiteral(": an earlier text could not be moved aside");
            return false;
        }
        // chopped(4) drops ".txt", so the name file follows its text as <stamp>.name or
        // <stamp>_2.name; a failure here is not reported, since the text itself has already moved.
        QFile::rename(namePath(), aside.chopped(4) + QStringLiteral(".name"));
        if (keptAside)
            *keptAside = aside;
    }
    // The name first: a text without its name is still offered back.
    return write(namePath(), documentName.toUtf8(), error) && write(textPath(), utf8, error);
}

std::optional<Recovered> load()
{
    // Without a readable text there is nothing to offer; a missing name file only leaves
    // documentName empty, as for an untitled document.
    QFile text(textPath());
    if (!text.open(QIODevice::ReadOnly))
        return std::nullopt;
    Recovered r;
    r.utf8 = text.readAll();
    QFile name(namePath());
    if (name.open(QIODevice::ReadOnly))
        r.documentName = QString::fromUtf8(name.readAll());
    return r;
}

void remove()
{
    QFile::remove(textPath());
    QFile::remove(namePath());
}

BoxRequest OfferQuestion(const QString& documentName)
{
    BoxRequest box;
    box.kind = BoxRequest::Kind::SystemBox;
    box.caption = QStringLiteral("編集");
    box.text = QStringLiteral("前回の終了時に保存されていない変更が有りました｡\n") + documentName +
               QStringLiteral("\n変更後の内容を開きますか？\n(いいえ: 変更は破棄されます)");
    box.icon = BoxIcon::Confirmation;
    box.buttons = BoxButton::Yes | BoxButton::No;
    return box;
}

} // namespace RecoveryFile
