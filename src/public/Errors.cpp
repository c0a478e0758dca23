/*
 * Builds the client's shared error objects from fixed message texts with the given text or path
 * filled in. Open and read errors add the reason through withReason; the create error takes its
 * whole wording from cannotCreateFile.
 */
#include "public/Errors.h"

#include "platform/ErrorTexts.h"

using namespace Qt::StringLiterals;
using platform::withReason;

CorvaneError notAnIntegerError(const QString& text)
{
    return CorvaneError(u"“%1”不是有效的整数值"_s.arg(text));
}

FileError fileOpenError(const QString& path, const QString& reason)
{
    return FileError(withReason(u"无法打开文件“%1”"_s.arg(path), reason));
}

FileError fileReadError(const QString& path, const QString& reason)
{
    return FileError(withReason(u"无法读取文件“%1”"_s.arg(path), reason));
}

FileError fileCreateError(const QString& path, const QString& reason)
{
    return FileError(platform::cannotCreateFile(path, reason));
}
