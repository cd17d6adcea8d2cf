#include "editor/recovery_file.h"

#include "platform/app_paths.h"

#include <QFile>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() ||
        !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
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
