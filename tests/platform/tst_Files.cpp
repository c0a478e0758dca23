// A file that a program with raised rights leaves in a folder of ours: removed and read only through a
// folder of ours (or root's) that nobody else may write, never through a link, and read only when we or root
// made it and it is not larger than asked. Files written whole without following a link, and private
// folders made with their parents; what fails says in Chinese which file or folder, and why.

#include "platform/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user id that is not ours; giving a file to it needs root (tests run as root here and in CI).
constexpr uid_t kOtherUser = 65534;

const QString kName = QStringLiteral("ozvpn.data");
const QByteArray kContent = "<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>up</ozvpnerrdata>\r\n";

enum class Place {
    NoFolder,           // the folder is not there
    NoFile,             // the folder is, the file is not
    OwnFile,            // our file in our folder
    OwnFileAtTheLimit,  // exactly as large as allowed
    OwnFileTooLarge,    // one byte more
    OtherUsersFile,     // a file of another user in our folder
    LinkToOwnFile,      // a link to our file elsewhere
    FolderInItsPlace,   // a folder of the file's name
    PipeInItsPlace,     // a named pipe that nobody writes
    FolderOpenToOthers, // our file in our folder that others may write
    FolderIsALink,      // the folder's name links to a folder of ours with our file
    OtherUsersFolder,   // our file in a folder of another user
};

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool chmodPath(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool giveToOtherUser(const QString& path)
{
    return ::geteuid() == 0 && ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// Makes what the row names: folder and file, and a file of ours elsewhere that a link may point to. False
// when this machine cannot (another owner needs root).
bool prepare(Place place, const QString& folder, const QString& elsewhere, qint64 limit)
{
    const QString file = folder + QLatin1Char('/') + kName;
    if (!QDir().mkpath(elsewhere) || !chmodPath(elsewhere, 0700) ||
        !writeFile(elsewhere + QLatin1Char('/') + kName, kContent))
        return false;
    if (place == Place::NoFolder)
        return true;
    if (place == Place::FolderIsALink)
        return QFile::link(elsewhere, folder);
    if (!QDir().mkdir(folder) || !chmodPath(folder, 0700))
        return false;
    switch (place) {
    case Place::NoFolder:
    case Place::FolderIsALink:
    case Place::NoFile:
        return true;
    case Place::OwnFile:
        return writeFile(file, kContent);
    case Place::OwnFileAtTheLimit:
        return writeFile(file, QByteArray(limit, 'x'));
    case Place::OwnFileTooLarge:
        return writeFile(file, QByteArray(limit + 1, 'x'));
    case Place::OtherUsersFile:
        return writeFile(file, kContent) && giveToOtherUser(file);
    case Place::LinkToOwnFile:
        return QFile::link(elsewhere + QLatin1Char('/') + kName, file);
    case Place::FolderInItsPlace:
        return QDir().mkdir(file);
    case Place::PipeInItsPlace:
        return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
    case Place::FolderOpenToOthers:
        return writeFile(file, kContent) && chmodPath(folder, 0777);
    case Place::OtherUsersFolder:
        return writeFile(file, kContent) && giveToOtherUser(folder);
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(platform::GuardedRead::Status)

class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void ensurePrivateDir_data();
    void ensurePrivateDir();
    void writeFileWithoutFollowingLinks_data();
    void writeFileWithoutFollowingLinks();
    void readFileOfOursOrRoot_data();
    void readFileOfOursOrRoot();
    void removeFromOwnFolder_data();
    void removeFromOwnFolder();
};

void TestFiles::ensurePrivateDir_data()
{
    QTest::addColumn<QString>("blocker"); // a file put there first; empty: none
    QTest::addColumn<QString>("path");    // the folder asked for
    QTest::addColumn<QString>("error");   // empty: made, or kept as it was
    QTest::newRow("missing with its parents") << QString() << QStringLiteral("a/b/c") << QString();
    QTest::newRow("there already") << QString() << QStringLiteral(".") << QString();
    QTest::newRow("a file in a parent's place") << QStringLiteral("a") << QStringLiteral("a/b/c")
                                                << QStringLiteral("无法创建文件夹“%1”：路径中有一级不是文件夹");
    QTest::newRow("a file of the folder's name")
        << QStringLiteral("c") << QStringLiteral("c") << QStringLiteral("无法创建文件夹“%1”：已有同名的文件");
}

void TestFiles::ensurePrivateDir()
{
    QFETCH(QString, blocker);
    QFETCH(QString, path);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(chmodPath(dir.path(), 0755));
    if (!blocker.isEmpty())
        QVERIFY(writeFile(dir.filePath(blocker), kContent));
    const QString folder = QDir::cleanPath(dir.filePath(path));

    QString said;
    QCOMPARE(platform::ensurePrivateDir(folder, &said), error.isEmpty());
    QCOMPARE(said, error.isEmpty() ? QString() : error.arg(folder));
    if (!error.isEmpty())
        return;
    QVERIFY(QFileInfo(folder).isDir());
    // A folder made here is its owner's alone; one the user had keeps the rights they gave it.
    QCOMPARE(QFileInfo(folder).permissions() & 0x0777,
             path == QStringLiteral(".") ? QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther
                                         : QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

void TestFiles::writeFileWithoutFollowingLinks_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error"); // empty: written
    QTest::newRow("our file replaced") << Place::OwnFile << kName << QString();
    QTest::newRow("a link replaced, not followed") << Place::LinkToOwnFile << kName << QString();
    QTest::newRow("no folder") << Place::NoFolder << kName
                               << QStringLiteral("无法创建文件“<file>”：无法打开文件夹“<folder>”：路径不存在");
    QTest::newRow("a link in the folder's place")
        << Place::FolderIsALink << kName << QStringLiteral("无法创建文件“<file>”：“<folder>”不是文件夹");
    QTest::newRow("a folder in the file's place")
        << Place::FolderInItsPlace << kName << QStringLiteral("无法创建文件“<file>”：该位置是一个文件夹");
    QTest::newRow("a name with a folder in it")
        << Place::NoFile << QStringLiteral("sub/") + kName << QStringLiteral("无法创建文件“<file>”：文件名无效");
}

void TestFiles::writeFileWithoutFollowingLinks()
{
    QFETCH(Place, place);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(prepare(place, folder, elsewhere, 16));
    const QString file = folder + QLatin1Char('/') + fileName;
    const QByteArray written = "new";

    QString said;
    QCOMPARE(platform::writeFileWithoutFollowingLinks(folder, fileName, written, -1, &said, 0600), error.isEmpty());
    QCOMPARE(said, QString(error).replace(QStringLiteral("<file>"), file).replace(QStringLiteral("<folder>"), folder));
    if (error.isEmpty()) {
        QVERIFY(!QFileInfo(file).isSymLink());
        QFile result(file);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), written);
    }
    // What lies elsewhere, even where a link led, is untouched.
    QFile target(elsewhere + QLatin1Char('/') + kName);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), kContent);
}

void TestFiles::readFileOfOursOrRoot_data()
{
    using S = platform::GuardedRead::Status;
    QTest::addColumn<Place>("place");
    QTest::addColumn<S>("status");
    QTest::newRow("no folder") << Place::NoFolder << S::Missing;
    QTest::newRow("no file") << Place::NoFile << S::Missing;
    QTest::newRow("our file") << Place::OwnFile << S::Read;
    QTest::newRow("our file at the limit") << Place::OwnFileAtTheLimit << S::Read;
    QTest::newRow("our file above the limit") << Place::OwnFileTooLarge << S::Refused;
    QTest::newRow("another user's file") << Place::OtherUsersFile << S::Refused;
    QTest::newRow("a link to our file") << Place::LinkToOwnFile << S::Refused;
    QTest::newRow("a folder in its place") << Place::FolderInItsPlace << S::Refused;
    QTest::newRow("a pipe in its place") << Place::PipeInItsPlace << S::Refused;
    QTest::newRow("a folder others may write") << Place::FolderOpenToOthers << S::Refused;
    QTest::newRow("a link in the folder's place") << Place::FolderIsALink << S::Refused;
    QTest::newRow("another user's folder") << Place::OtherUsersFolder << S::Refused;
}

void TestFiles::readFileOfOursOrRoot()
{
    QFETCH(Place, place);
    QFETCH(platform::GuardedRead::Status, status);
    const qint64 limit = 4096;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    if (!prepare(place, folder, dir.filePath(QStringLiteral("elsewhere")), limit))
        QSKIP("this row needs root");

    QElapsedTimer timer;
    timer.start();
    const platform::GuardedRead read = platform::readFileOfOursOrRoot(folder, kName, limit);
    QVERIFY2(timer.elapsed() < 5000, "the read waited"); // a pipe nobody writes must not hold it up
    QCOMPARE(read.status, status);
    QCOMPARE(read.error.isEmpty(), status != platform::GuardedRead::Status::Refused);
    if (status == platform::GuardedRead::Status::Refused)
        QVERIFY2(read.error.contains(folder), qPrintable(read.error));
    if (status == platform::GuardedRead::Status::Read)
        QCOMPARE(read.data, place == Place::OwnFile ? kContent : QByteArray(limit, 'x'));
    else
        QVERIFY(read.data.isEmpty());
}

void TestFiles::removeFromOwnFolder_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("removed"); // false: refused, and whatever was there stays
    QTest::newRow("no folder: nothing to remove") << Place::NoFolder << true;
    QTest::newRow("no file: nothing to remove") << Place::NoFile << true;
    QTest::newRow("our file") << Place::OwnFile << true;
    QTest::newRow("another user's file in our folder") << Place::OtherUsersFile << true;
    QTest::newRow("a link: the link goes, not its target") << Place::LinkToOwnFile << true;
    QTest::newRow("a folder in its place") << Place::FolderInItsPlace << false;
    QTest::newRow("a folder others may write") << Place::FolderOpenToOthers << false;
    QTest::newRow("a link in the folder's place") << Place::FolderIsALink << false;
    QTest::newRow("another user's folder") << Place::OtherUsersFolder << false;
}

void TestFiles::removeFromOwnFolder()
{
    QFETCH(Place, place);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    if (!prepare(place, folder, elsewhere, 16))
        QSKIP("this row needs root");
    const QString file = folder + QLatin1Char('/') + kName;
    const bool wasThere = QFileInfo(file).exists() || QFileInfo(file).isSymLink();

    QString error;
    QCOMPARE(platform::removeFromOwnFolder(folder, kName, &error), removed);
    QCOMPARE(error.isEmpty(), removed);
    if (removed) {
        QVERIFY(!QFileInfo(file).exists() && !QFileInfo(file).isSymLink());
    } else {
        QVERIFY2(error.contains(folder), qPrintable(error));
        QCOMPARE(QFileInfo(file).exists() || QFileInfo(file).isSymLink(), wasThere);
    }
    // What lies elsewhere, even where a link led, is untouched.
    QFile target(elsewhere + QLatin1Char('/') + kName);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), kContent);
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_Files.moc"
