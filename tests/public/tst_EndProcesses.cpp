#include "public/ClientState.h"
#include "public/Routines.h"
#include "public/TextFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class TestEndProcesses : public QObject
{
    Q_OBJECT

private slots:
    void endsRealProcessesByNameWithoutCase();
};

void TestEndProcesses::endsRealProcessesByNameWithoutCase()
{
    QTemporaryDir dir;
    clientFiles().logFile = dir.filePath(QStringLiteral("corvane.log"));
    // Names of our own, so no other test's or user's process can match.
    const QStringList names{QStringLiteral("CorvaneStandIn"), QStringLiteral("corvanestandin"),
                            QStringLiteral("CorvaneStandInKeep")};
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < names.size(); ++i) {
        QDir(dir.path()).mkdir(QString::number(i));
        const QString copy = dir.filePath(QStringLiteral("%1/%2").arg(i).arg(names.at(i)));
        QVERIFY(QFile::copy(QStringLiteral(CORVANE_STANDIN), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto process = std::make_unique<QProcess>();
        process->start(copy, {});
        QVERIFY(process->waitForStarted());
        processes.push_back(std::move(process));
    }

    endProcessesNamed(QStringLiteral("CORVANESTANDIN.exe"));

    QVERIFY(processes.at(0)->waitForFinished(10000));
    QVERIFY(processes.at(1)->waitForFinished(10000));
    QCOMPARE(processes.at(2)->state(), QProcess::Running);
    QVERIFY(!processes.at(2)->waitForFinished(200));
    QCOMPARE(textfile::loadLines(clientFiles().logFile).size(), 2);

    processes.at(2)->kill();
    processes.at(2)->waitForFinished();
    clientFiles().logFile.clear();
}

QTEST_GUILESS_MAIN(TestEndProcesses)
#include "tst_EndProcesses.moc"
