// The RDP client's questions and ends, with a stand-in that connects in xfreerdp's words and exit codes.

#include "public/ClientState.h"
#include "public/RdpClientOutput.h"
#include "public/RdpClientProcess.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Fingerprints the test expects the client to report, for the new-certificate scenario and for the
// changed one. In the changed case, the first of them appears as the previous fingerprint.
const QString kNewFingerprint =
    u"d3:a9:2f:4f:10:f8:28:8d:53:e8:59:f7:04:cb:e3:fd:4c:4c:c7:89:ca:c5:5a:00:c0:54:10:08:b5:5c:3d:70"_s;
const QString kChangedFingerprint =
    u"1f:48:c1:cb:13:72:5e:6b:c3:1e:94:dc:7d:e3:66:c7:2d:75:63:7b:f7:06:8b:5d:52:8c:de:91:2a:a2:18:87"_s;

// Decodes the shared log file as UTF-8 so that tests can search it for the client's words.
QString logText()
{
    return QString::fromUtf8(testsupport::readBytes(clientFiles().logFile));
}

} // namespace

class TestRdpClientProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void certificateAskedAbout_data();
    void certificateAskedAbout();
    void exitReasons_data();
    void exitReasons();

    void connects_data();
    void connects();
    void outputBeyondTheCeilingIsNotKept();
    void endedBySignalReportsNothing();
    void endedWhileTheUserIsAsked();
    void programThatCannotBeStarted();

private:
    // Starts the stand-in as the RDP client, answering its certificate question with trust.
    qint64 start(bool trust);

    // Holds the log and answer files and the .rdp path, and lives for the whole test object.
    QTemporaryDir m_dir;
    QString m_answerFile;
    // Every certificate passed to the trust prompt, in order.
    QList<RdpCertificate> m_asked;
    // Every message passed to reportFailure.
    QStringList m_failures;
    // Optional hook that runs inside the trust prompt before it answers; init resets it.
    std::function<void()> m_whileAsked;
};

// The log path is global client state, so setting it once makes the code under test log into this
// directory.
void TestRdpClientProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    clientFiles().logFile = m_dir.filePath(u"corvane.log"_s);
    m_answerFile = m_dir.filePath(u"answer"_s);
}

void TestRdpClientProcess::init()
{
    QFile::remove(clientFiles().logFile);
    QFile::remove(m_answerFile);
    m_asked.clear();
    m_failures.clear();
    m_whileAsked = {};
    // Tells the child program where to record what it read on its input; tests read that file back
    // as the answer.
    qputenv("STAND_IN_ANSWER", m_answerFile.toLocal8Bit());
}

void TestRdpClientProcess::cleanup()
{
    // Unset so that the next test starts with the default behaviour and no leftover output
    // settings.
    for (const char* name : {"STAND_IN_RDP", "STAND_IN_EXIT", "STAND_IN_SLEEP_MS", "STAND_IN_CHATTY_LINES"})
        qunsetenv(name);
    // Every RDP client ends, and its watcher with it.
    QTRY_COMPARE_WITH_TIMEOUT(RdpClientProcess::runningCount(), 0, 10000);
}

// The prompt records the certificate, runs the hook if one is set, then returns the fixed answer.
// The host passed here is the one failure messages name. Returns the child's process id, which is
// positive on success.
qint64 TestRdpClientProcess::start(bool trust)
{
    RdpClientPrompts prompts;
    prompts.trustCertificate = [this, trust](const RdpCertificate& certificate) {
        m_asked.append(certificate);
        if (m_whileAsked)
            m_whileAsked();
        return trust;
    };
    prompts.reportFailure = [this](const QString& message) { m_failures.append(message); };
    return RdpClientProcess::start(QStringLiteral(STUB_RDP_CLIENT), {m_dir.filePath(u"velmar.rdp"_s), u"/admin"_s},
                                   u"10.0.0.5:3389"_s, prompts);
}

void TestRdpClientProcess::certificateAskedAbout_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("previousFingerprint");

    const QString question = u"Do you trust the above certificate? (Y/T/N) "_s;
    const QString newCertificate = u"Certificate details for 10.0.0.5:3389 (RDP-Server):\n"
                                   u"\tCommon Name: WIN-PC\n\tSubject:     CN = WIN-PC\n\tIssuer:      CN = WIN-PC\n"
                                   u"\tThumbprint:  aa:bb\n"
                                   u"The above X.509 certificate could not be verified, possibly because you do not "
                                   u"have\n"_s;
    // The host comes from the Certificate details line and the fingerprint from Thumbprint; a new
    // certificate has no previous fingerprint.
    QTest::newRow("a new certificate") << newCertificate + question << true << "10.0.0.5:3389"
                                       << "aa:bb" << false << "";
    // The client's own log lines around the description, and CR LF line ends, must not stop the
    // description from being found.
    QTest::newRow("its own log lines between, line ends CR LF")
        << u"[08:02:42:518] [1:2] [INFO][com.freerdp.client.x11] - No user name set.\r\n"_s +
               QString(newCertificate).replace(u"\n"_s, u"\r\n"_s) +
               u"[08:02:42:519] [1:2] [WARN][com.freerdp.crypto] - CN = WIN-PC\r\n"_s + question
        << true << "10.0.0.5:3389"
        << "aa:bb" << false << "";
    // For a changed certificate, the host comes from the has-changed line, the fingerprint from
    // the new details and the previous fingerprint from the old ones.
    QTest::newRow("a changed certificate")
        << u"!!!Certificate for win.example:3390 (RDP-Server) has changed!!!\n\nNew Certificate details:\n"
           u"\tCommon Name: vm\n\tSubject:     CN = vm\n\tIssuer:      CN = vm\n\tThumbprint:  11:22\n\n"
           u"Old Certificate details:\n\tSubject:     CN = old\n\tIssuer:      CN = old\n\tThumbprint:  33:44\n\n"
           u"The above X.509 certificate does not match the certificate used for previous connections.\n"_s +
               question
        << true << "win.example:3390"
        << "11:22" << true << "33:44";
    // With two questions, the description before the last one wins, giving cc:dd rather than
    // aa:bb.
    QTest::newRow("the last of two questions")
        << newCertificate + question + u"\n"_s + QString(newCertificate).replace(u"aa:bb"_s, u"cc:dd"_s) + question
        << true << "10.0.0.5:3389"
        << "cc:dd" << false << "";
    // A description alone, a question with no description, and a description without a Thumbprint
    // all give no certificate.
    QTest::newRow("no question") << newCertificate << false << ""
                                 << "" << false << "";
    QTest::newRow("a question about nothing it described") << u"something else\n"_s + question << false << ""
                                                           << "" << false << "";
    QTest::newRow("a description without fingerprint")
        << u"Certificate details for h:1 (RDP-Server):\n\tSubject:     CN = x\n"_s + question << false << ""
        << "" << false << "";
}

void TestRdpClientProcess::certificateAskedAbout()
{
    QFETCH(QString, output);
    QFETCH(bool, asks);
    QFETCH(QString, host);
    QFETCH(QString, fingerprint);
    QFETCH(bool, changed);
    QFETCH(QString, previousFingerprint);

    // The global qualifier is needed because this test slot has the same name and hides the free
    // function.
    const std::optional<RdpCertificate> certificate = ::certificateAskedAbout(output);
    QCOMPARE(certificate.has_value(), asks);
    if (!asks)
        return;
    QCOMPARE(certificate->host, host);
    QCOMPARE(certificate->fingerprint, fingerprint);
    QCOMPARE(certificate->changed, changed);
    QCOMPARE(certificate->previousFingerprint, previousFingerprint);
    // Issuer and common name are only required to be non-empty.
    QVERIFY(!certificate->issuer.isEmpty());
    QVERIFY(!certificate->commonName.isEmpty());
}

void TestRdpClientProcess::exitReasons_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // a part of it; empty: no error
    QTest::newRow("window closed by the user") << 0 << "";
    // Codes 0, 11, 12 and 145 are ordinary ends and give an empty reason; each other known code
    // gives a message containing the listed text.
    QTest::newRow("disconnected from inside the session") << 11 << "";
    QTest::newRow("logged off from inside the session") << 12 << "";
    QTest::newRow("connection cancelled") << 145 << "";
    QTest::newRow("connection refused") << 147 << "连接被拒绝";
    QTest::newRow("name that does not resolve") << 140 << "无法解析";
    QTest::newRow("certificate not trusted") << 143 << "证书不受信任";
    QTest::newRow("logon failure") << 134 << "登录失败";
    QTest::newRow("no credentials") << 159 << "用户名和密码";
    // An unknown code still gives a message, one that contains the number.
    QTest::newRow("a code it does not know") << 77 << "代码 77";
}

void TestRdpClientProcess::exitReasons()
{
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    if (reason.isEmpty())
        QCOMPARE(rdpClientExitReason(exitCode), QString());
    else
        QVERIFY2(rdpClientExitReason(exitCode).contains(reason), qPrintable(rdpClientExitReason(exitCode)));
}

void TestRdpClientProcess::connects_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<int>("asked");       // certificate questions that reached the user
    QTest::addColumn<bool>("changed");    // the one asked about had changed
    QTest::addColumn<QString>("answer");  // what the RDP client read; "EOF" its input ended; "" it read nothing
    QTest::addColumn<bool>("runs");       // the desktop opened: it runs on
    QTest::addColumn<QString>("failure"); // a part of the message the user reads; "" none
    QTest::addColumn<QString>("logged");  // a part of the RDP client's own words in the log; "" nothing logged

    // A trusted certificate leaves the client running with Y written to its input. A refused one
    // gets N, and the client ends and shows the user nothing, while its own refusal words reach
    // the log.
    QTest::newRow("new certificate trusted") << "new-certificate" << true << 1 << false << "Y\n"
                                             << true << ""
                                             << "";
    QTest::newRow("new certificate refused") << "new-certificate" << false << 1 << false << "N\n"
                                             << false << ""
                                             << "certificate not trusted, aborting.";
    QTest::newRow("changed certificate trusted") << "changed-certificate" << true << 1 << true << "Y\n"
                                                 << true << ""
                                                 << "";
    QTest::newRow("changed certificate refused") << "changed-certificate" << false << 1 << true << "N\n"
                                                 << false << ""
                                                 << "REMOTE HOST IDENTIFICATION HAS CHANGED";
    // Failures before any question reach the user once and put the client's error name in the log.
    QTest::newRow("connection refused") << "refused" << true << 0 << false << "" << false << "连接被拒绝"
                                        << "ERRCONNECT_CONNECT_TRANSPORT_FAILED";
    QTest::newRow("name that does not resolve") << "unknown-host" << true << 0 << false << "" << false << "无法解析"
                                                << "ERRCONNECT_DNS_NAME_NOT_FOUND";
    // It waits for credentials without a word: it gets none, as before, instead of waiting for ever.
    QTest::newRow("server that wants credentials")
        << "credentials" << true << 0 << false << "EOF" << false << "用户名和密码"
        << "ERRCONNECT_NO_OR_MISSING_CREDENTIALS";
}

void TestRdpClientProcess::connects()
{
    QFETCH(QString, scenario);
    QFETCH(bool, trust);
    QFETCH(int, asked);
    QFETCH(bool, changed);
    QFETCH(QString, answer);
    QFETCH(bool, runs);
    QFETCH(QString, failure);
    QFETCH(QString, logged);

    // Picks the scenario the child program acts out.
    qputenv("STAND_IN_RDP", scenario.toLocal8Bit());
    const qint64 pid = start(trust);
    QVERIFY(pid > 0);
    // Ends the child on every way out of this function, a failed check included, so that no client
    // outlives its row.
    const auto end = qScopeGuard([pid] { testsupport::endProcess(pid); });

    if (!answer.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(testsupport::readBytes(m_answerFile)), answer, 10000);
    if (runs) {
        QTest::qWait(300);
        // Signal 0 only checks that the process still exists.
        QVERIFY(::kill(static_cast<pid_t>(pid), 0) == 0);
        QCOMPARE(RdpClientProcess::runningCount(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(RdpClientProcess::runningCount(), 0, 10000);
    }
    QCOMPARE(m_asked.size(), asked);
    if (asked > 0) {
        QCOMPARE(m_asked.first().host, u"127.0.0.1:3390"_s);
        QCOMPARE(m_asked.first().changed, changed);
        QCOMPARE(m_asked.first().fingerprint, changed ? kChangedFingerprint : kNewFingerprint);
        // After a change, the previous fingerprint is the one reported in the new-certificate
        // scenario.
        QCOMPARE(m_asked.first().previousFingerprint, changed ? kNewFingerprint : QString());
    }
    if (failure.isEmpty()) {
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(u'\n')));
    } else {
        QCOMPARE(m_failures.size(), 1);
        // Each failure message opens with a fixed prefix naming the host given to start, followed
        // by the reason.
        QVERIFY2(m_failures.first().startsWith(u"无法打开远程桌面“10.0.0.5:3389”："_s), qPrintable(m_failures.first()));
        QVERIFY2(m_failures.first().contains(failure), qPrintable(m_failures.first()));
    }
    if (logged.isEmpty())
        QVERIFY(!logText().contains(u"ended,exit code="_s));
    else
        QVERIFY2(logText().contains(logged), qPrintable(logText()));
}

// It says more than is kept: what the log gets is its last words, within the ceiling.
void TestRdpClientProcess::outputBeyondTheCeilingIsNotKept()
{
    qputenv("STAND_IN_RDP", "chatty");
    // The line count travels through the environment; the last line's number is zero-padded to six
    // digits, here 002000.
    const int lines = 2000; // 28 bytes each: 56 000 bytes in all
    qputenv("STAND_IN_CHATTY_LINES", QByteArray::number(lines));
    QVERIFY(start(true) > 0);
    // The scenario ends in a transport failure, and its single report shows the output has been
    // handled.
    QTRY_COMPARE_WITH_TIMEOUT(m_failures.size(), 1, 10000);
    const QString log = logText();
    QVERIFY(log.contains(u"line %1 of what it says"_s.arg(lines, 6, 10, QLatin1Char('0'))));
    QVERIFY(log.contains(u"ERRCONNECT_CONNECT_TRANSPORT_FAILED"_s));
    QVERIFY(!log.contains(u"line 000001 of what it says"_s));
    // Lines of 28 bytes: as many as the ceiling holds, less the few of its error at the end.
    const qsizetype kept = log.count(u" of what it says"_s);
    QVERIFY2(kept <= RdpClientProcess::outputCeiling / 28 && kept > RdpClientProcess::outputCeiling / 28 - 20,
             qPrintable(QString::number(kept)));
}

// Ended by a signal, as the client ends it at log-out: nobody is told.
void TestRdpClientProcess::endedBySignalReportsNothing()
{
    // No scenario is set, so the client keeps running until it is signalled.
    const qint64 pid = start(true);
    QVERIFY(pid > 0);
    QTest::qWait(200);
    // SIGTERM ends it the way a log-out does, and this end is not treated as a failure.
    QVERIFY(::kill(static_cast<pid_t>(pid), SIGTERM) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(RdpClientProcess::runningCount(), 0, 10000);
    QVERIFY(m_failures.isEmpty());
    QVERIFY(!logText().contains(u"ended,exit code="_s));
}

// The session ends while the user still reads the question: the answer reaches nobody, nothing is reported.
void TestRdpClientProcess::endedWhileTheUserIsAsked()
{
    qputenv("STAND_IN_RDP", "new-certificate");
    qint64 pid = 0;
    // Runs inside the trust prompt. pid is captured by reference, so the hook sees the value start
    // returned; the wait lets the child end while the prompt is still open.
    m_whileAsked = [&pid] {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        QTest::qWait(300);
    };
    pid = start(true);
    QVERIFY(pid > 0);
    QTRY_COMPARE_WITH_TIMEOUT(RdpClientProcess::runningCount(), 0, 10000);
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(m_failures.isEmpty());
    // The prompt answered with trust, yet no answer file exists, so nothing was written to the
    // ended child.
    QVERIFY(!QFile::exists(m_answerFile));
}

void TestRdpClientProcess::programThatCannotBeStarted()
{
    RdpClientPrompts prompts;
    prompts.reportFailure = [this](const QString& message) { m_failures.append(message); };
    // A program that cannot be started gives -1 and one failure report, and is never counted as
    // running; trustCertificate is left unset here.
    QCOMPARE(RdpClientProcess::start(m_dir.filePath(u"no-such-program"_s), {}, u"10.0.0.5:3389"_s, prompts), -1);
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().contains(u"无法启动远程桌面程序"_s));
    QCOMPARE(RdpClientProcess::runningCount(), 0);
}

QTEST_MAIN(TestRdpClientProcess)
#include "tst_RdpClientProcess.moc"
