#include "editor/recovery_file.h"

#include "platform/app_paths.h"
#include "platform/replace_file.h"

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
    if (ReplaceFile(path, bytes, &why))
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + why;
    return false;
}

bool save(QByteArrayView utf8, const QString& documentName, QString* error)
{
    AppPaths::ensureSettingsFolder();
    // The name first: a text without its name is still offered back.
    return write(namePath(), documentName.toUtf8(), error) && write(textPath(), utf8, error);
}

std::optional<Recovered> load()
{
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

} // namespace RecoveryFile
