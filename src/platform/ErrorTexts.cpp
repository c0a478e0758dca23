/*
 * Turns error numbers into words for two readers: the C library's own text for logs, and a fixed
 * Chinese phrase for users. The message builders join a fixed text to such a reason through
 * withReason, so every caller words the same failure the same way.
 */
#include "platform/ErrorTexts.h"

#include <cerrno>
#include <cstring>

namespace platform {

QString systemErrorText(int code)
{
    // strerror's text is in the locale's 8-bit encoding, so it is decoded with fromLocal8Bit
    // rather than as UTF-8.
    return QString::fromLocal8Bit(std::strerror(code));
}

QString systemErrorReason(int code)
{
    // Several numbers share one phrase (EACCES with EPERM, EMFILE with ENFILE). Any number not
    // listed keeps its value in the text, e.g. code 999 gives "系统错误（错误号 999）".
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case ENOENT:
        return QStringLiteral("路径不存在");
    case EEXIST:
        return QStringLiteral("已有同名的文件");
    case ENOTDIR:
        return QStringLiteral("路径中有一级不是文件夹");
    case EISDIR:
        return QStringLiteral("该位置是一个文件夹");
    case ELOOP:
    case EMLINK: // how some systems refuse a link that is not to be followed
        return QStringLiteral("是链接，出于安全考虑不予跟随");
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
    case EROFS:
        return QStringLiteral("文件系统为只读");
    case ENAMETOOLONG:
        return QStringLiteral("文件名或路径过长");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    case ENOTEMPTY:
        return QStringLiteral("文件夹不为空");
    case EBUSY:
        return QStringLiteral("正被占用");
    case EIO:
        return QStringLiteral("读写设备时出错");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EINVAL:
        return QStringLiteral("参数无效");
    default:
        return QStringLiteral("系统错误（错误号 %1）").arg(code);
    }
}

QString withReason(const QString& text, const QString& reason)
{
    // A reason of only spaces counts as none, so no dangling colon is left. E.g. ("无法创建文件“a”",
    // "没有权限") gives "无法创建文件“a”：没有权限", with a full-width colon.
    return reason.trimmed().isEmpty() ? text : text + QStringLiteral("：") + reason;
}

QString noLocalAppDataFolder()
{
    return QStringLiteral("找不到本地应用数据文件夹");
}

QString noConfigFolder()
{
    return QStringLiteral("找不到用户配置文件夹");
}

QString notAFolder(const QString& path)
{
    return QStringLiteral("“%1”不是文件夹").arg(path);
}

QString cannotCreateFolder(const QString& path, const QString& reason)
{
    return withReason(QStringLiteral("无法创建文件夹“%1”").arg(path), reason);
}

QString cannotOpenFolder(const QString& path, const QString& reason)
{
    return withReason(QStringLiteral("无法打开文件夹“%1”").arg(path), reason);
}

QString cannotRestrictFolder(const QString& path, const QString& reason)
{
    return withReason(QStringLiteral("无法限制文件夹“%1”的访问权限").arg(path), reason);
}

QString cannotCreateFile(const QString& path, const QString& reason)
{
    return withReason(QStringLiteral("无法创建文件“%1”").arg(path), reason);
}

} // namespace platform
