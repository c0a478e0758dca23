// Folders only this user can change: made owner-only, and refused when another user could have put
// something in them.

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user id that is not ours; giving a folder to it needs root (tests run as root here and in CI).
constexpr uid_t kOtherUser = 65534;

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits as well as the permissions. A path that cannot be read gives 0, which can
// never equal the expected 0700.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// True only when running with effective uid 0 and the owner change worked. lchown changes the
// entry itself, never a link's target. Callers skip the row on false rather than failing it.
bool giveToOtherUser(const QString& path)
{
    return ::geteuid() == 0 && ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// Each value names what a row places at the tested path before the call; Missing and NoParent
// place nothing.
enum class Setup { Missing, NoParent, OwnReadableByAll, OwnWritableByAll, LinkToOwnFolder, File, OtherUsersFolder };

// Makes what a row names at path; false when this machine cannot (another owner needs root).
bool prepare(Setup setup, const QString& path, const QString& scratch)
{
    // Missing and NoParent differ only in the path the test picks; here both leave it absent.
    switch (setup) {
    case Setup::Missing:
    case Setup::NoParent:
        return true;
    case Setup::OwnReadableByAll:
        // chmod sets the exact mode whatever the umask left after mkdir, so the row really starts
        // at 0755 (and 0777 below).
        return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
    case Setup::OwnWritableByAll:
        return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
    case Setup::LinkToOwnFolder:
        // The link's target is owner-only and our own, so the only thing left to refuse is that
        // the path itself is a link.
        return QDir().mkdir(scratch) && ::chmod(QFile::encodeName(scratch).constData(), 0700) == 0 &&
               QFile::link(scratch, path);
    case Setup::File: {
        QFile file(path);
        // Opening for writing creates an empty file, which is closed when the QFile leaves scope.
        return file.open(QIODevice::WriteOnly);
    }
    case Setup::OtherUsersFolder:
        // Mode 0700 keeps the permissions correct, so the owner is the only fault; without root
        // giveToOtherUser fails and the row is skipped.
        return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0 && giveToOtherUser(path);
    }
    return false;
}

} // namespace

// Needed for QTest::addColumn<Setup> and QFETCH to carry the enum.
Q_DECLARE_METATYPE(Setup)

class TestPrivateFolder : public QObject
{
    Q_OBJECT

private slots:
    void ensureOwnerOnlyDir_data();
    void ensureOwnerOnlyDir();
    void privateRuntimeDir_data();
    void privateRuntimeDir();
    void privateRuntimeDirUnavailable();
};

void TestPrivateFolder::ensureOwnerOnlyDir_data()
{
    QTest::addColumn<Setup>("setup");
    // An empty refusal means the call must succeed and leave a real 0700 folder. Otherwise the
    // call must fail with this exact text, with %1 replaced by the full path.
    QTest::addColumn<QString>("refusal"); // what the user reads, %1 the folder; empty: accepted
    QTest::newRow("missing: created") << Setup::Missing << QString();
    QTest::newRow("own, readable by all: narrowed") << Setup::OwnReadableByAll << QString();
    QTest::newRow("own, writable by all") << Setup::OwnWritableByAll << QStringLiteral("其他用户可以写入文件夹“%1”");
    QTest::newRow("link to an own folder") << Setup::LinkToOwnFolder << QStringLiteral("“%1”不是文件夹");
    QTest::newRow("a file of that name") << Setup::File << QStringLiteral("“%1”不是文件夹");
    QTest::newRow("another user's folder") << Setup::OtherUsersFolder << QStringLiteral("文件夹“%1”属于其他用户");
    QTest::newRow("no parent folder") << Setup::NoParent << QStringLiteral("无法创建文件夹“%1”：路径不存在");
}

void TestPrivateFolder::ensureOwnerOnlyDir()
{
    QFETCH(Setup, setup);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // For NoParent the path sits under a "missing" folder that is never made, so the expected
    // refusal comes from creating a folder whose parent is absent.
    const QString path =
        dir.filePath(setup == Setup::NoParent ? QStringLiteral("missing/private") : QStringLiteral("private"));
    // The "elsewhere" scratch path is used only by LinkToOwnFolder, as the link's target.
    if (!prepare(setup, path, dir.filePath(QStringLiteral("elsewhere"))))
        QSKIP("this row needs root");

    QString error;
    // The return value must be true exactly when no refusal is expected.
    QCOMPARE(platform::ensureOwnerOnlyDir(path, &error), refusal.isEmpty());
    if (refusal.isEmpty()) {
        // For the 0755 row this shows the mode was narrowed, not just accepted; the isSymLink
        // check keeps a link to a private folder from passing.
        QCOMPARE(modeOf(path), mode_t(0700));
        QVERIFY(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink());
    } else {
        QCOMPARE(error, refusal.arg(path));
    }
}

void TestPrivateFolder::privateRuntimeDir_data()
{
    // runtimeMode is an octal string applied to XDG_RUNTIME_DIR. inRuntimeDir says whether the
    // folder is expected under it or in the fallback under XDG_DATA_HOME.
    QTest::addColumn<QString>("runtimeMode"); // "none": no XDG_RUNTIME_DIR
    QTest::addColumn<bool>("plantOthersFolder");
    QTest::addColumn<bool>("inRuntimeDir");
    QTest::newRow("the user's runtime folder") << QStringLiteral("0700") << false << true;
    QTest::newRow("no runtime folder") << QStringLiteral("none") << false << false;
    // 1777 is writable by all, with the sticky bit, so the row expects the fallback.
    QTest::newRow("runtime folder writable by all") << QStringLiteral("1777") << false << false;
    QTest::newRow("another user's folder planted in the runtime folder") << QStringLiteral("0700") << true << false;
}

void TestPrivateFolder::privateRuntimeDir()
{
    QFETCH(QString, runtimeMode);
    QFETCH(bool, plantOthersFolder);
    QFETCH(bool, inRuntimeDir);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QString data = dir.filePath(QStringLiteral("data"));
    // Both variables are saved and restored by the guard, so later tests and rows see what was
    // there before.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("XDG_DATA_HOME", oldData);
    });
    // XDG_DATA_HOME always points into the temporary folder, so any fallback lands where the test
    // can check it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    if (runtimeMode == QStringLiteral("none")) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        QVERIFY(QDir().mkdir(runtime));
        // toUInt with base 8 reads "0700" as 0700 and "1777" as 01777, the exact modes chmod
        // receives.
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), runtimeMode.toUInt(nullptr, 8)), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    if (plantOthersFolder) {
        // The planted folder has the very path privateRuntimeDir would use. Because it belongs to
        // another user, the row expects the fallback instead.
        const QString planted = runtime + QStringLiteral("/corvane");
        QVERIFY(QDir().mkdir(planted));
        if (!giveToOtherUser(planted))
            QSKIP("this row needs root");
    }

    QString error;
    const QString folder = platform::privateRuntimeDir(&error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    // Expected: runtime/corvane when the runtime folder is usable, otherwise data/corvane/run.
    QCOMPARE(folder, inRuntimeDir ? runtime + QStringLiteral("/corvane") : data + QStringLiteral("/corvane/run"));
    // Whichever folder is chosen must end up owner-only.
    QCOMPARE(modeOf(folder), mode_t(0700));
}

void TestPrivateFolder::privateRuntimeDirUnavailable()
{
    // No runtime folder, and a file where the data folder should be: the reason names the folder that could
    // not be made.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    // A plain file at the data path means no folder can be created beneath it.
    QFile blocker(data);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("XDG_DATA_HOME", oldData);
    });
    // With no runtime folder, the fallback under the blocked data path is the only way left, so
    // the call has to fail.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));

    QString error;
    QCOMPARE(platform::privateRuntimeDir(&error), QString());
    // The message names data/corvane, the first folder on the way that cannot be made.
    QCOMPARE(error, QStringLiteral("无法创建文件夹“%1/corvane”：路径中有一级不是文件夹").arg(data));
}

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_PrivateFolder.moc"
