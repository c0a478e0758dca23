#include "UpgraderTestSupport.h"
#include "support/ScriptedHttpServer.h"

#include "platform/BackgroundWork.h"
#include "upgrader/UpgraderWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Status line while the download runs; the version shown comes from the third argument.
const QString kDownloading = QStringLiteral("正在下载 6.0.17.1 版本...");
// First countdown line, with the reason appended directly; later ticks use other wording (see
// countdownAfterAFailure), so tests match this prefix only right after the failure.
const QString kFirstCountdown = QStringLiteral("下载出错，5 秒后退出更新。错误消息：");
// Long enough to need more than the line's width at 491 pixels; the folder in it is plain text and
// is never opened.
const QString kLongReason = QStringLiteral("无法启动安装程序 /tmp/Quillet-q8ZkQe/corvanesetup.exe：execv: 权限被拒绝"
                                           "（临时文件夹所在的分区不允许运行程序）");

// findChild returns null when no child has this name, and the tests dereference it at once, so a
// missing widget crashes the test rather than failing a check.
QLabel* statusLineOf(UpgraderWindow& window)
{
    return window.findChild<QLabel*>(QStringLiteral("lblMsg"));
}

QLabel* sizeLineOf(UpgraderWindow& window)
{
    return window.findChild<QLabel*>(QStringLiteral("lblSize"));
}

QProgressBar* barOf(UpgraderWindow& window)
{
    return window.findChild<QProgressBar*>(QStringLiteral("pbDownload"));
}

// Host, current version and newest version, the three arguments the window reads; tests that never
// start a download pass "desk" as the host.
QStringList arguments(const QString& host)
{
    return {host, QStringLiteral("6.0.16.915"), QStringLiteral("6.0.17.1")};
}

} // namespace

// Each test gets a fresh installed client whose folder is published through the environment,
// because the window runs in this process and reads its settings from there.
class TestUpgraderWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowAsDesigned();
    void sizeLine_data();
    void sizeLine();
    void sizeLineUsesTheLocaleSeparator();
    void totalTakenFromTheFirstReport();
    void firstBlockShowsTheTrueFigures();
    void pauseShowsTheLatestFigures();
    void serverWithoutSize();
    void countdownAfterAFailure();
    void missingArgumentsCloseAtOnce_data();
    void missingArgumentsCloseAtOnce();
    void incompleteDownloadStartsNothing_data();
    void incompleteDownloadStartsNothing();
    void installerThatCannotStart();
    void wholeReasonOnTheStatusLine_data();
    void wholeReasonOnTheStatusLine();
    void pictures();

private:
    QString m_record;
    std::unique_ptr<upgradertest::InstalledClient> m_client;
};

void TestUpgraderWindow::initTestCase()
{
    m_record = QDir::tempPath() + QStringLiteral("/installer-record.txt");
    qputenv("INSTALLER_RECORD", m_record.toLocal8Bit());
}

void TestUpgraderWindow::init()
{
    QFile::remove(m_record);
    upgradertest::removeUpgraderFolders();
    m_client = std::make_unique<upgradertest::InstalledClient>();
    // Set per test because every InstalledClient has its own program folder; cleanup unsets it
    // again.
    qputenv("CORVANE_PROGRAM_DIR", m_client->programDir().toLocal8Bit());
}

void TestUpgraderWindow::cleanup()
{
    // sizeLineUsesTheLocaleSeparator changes the default locale, which would otherwise change the
    // decimal separator in every later test.
    QLocale::setDefault(QLocale::c());
    qunsetenv("CORVANE_PROGRAM_DIR");
    m_client.reset();
}

void TestUpgraderWindow::windowAsDesigned()
{
    // With no arguments and no show(), nothing is downloaded, so only the designed layout and
    // initial states are checked.
    UpgraderWindow window(QStringList{});
    QCOMPARE(window.windowTitle(), QStringLiteral("客户端更新"));
    QCOMPARE(window.size(), QSize(491, 112));
    QVERIFY(window.minimumSize() != window.maximumSize()); // resizable
    QCOMPARE(statusLineOf(window)->geometry(), QRect(8, 10, 477, 17));
    QVERIFY(!statusLineOf(window)->isEnabled());
    QCOMPARE(statusLineOf(window)->text(), QString());
    QCOMPARE(barOf(window)->geometry(), QRect(8, 33, 477, 17));
    QVERIFY(barOf(window)->isHidden());
    QCOMPARE(barOf(window)->minimum(), 0);
    QCOMPARE(barOf(window)->maximum(), 100);
    QCOMPARE(barOf(window)->value(), 0);
    QCOMPARE(sizeLineOf(window)->geometry(), QRect(8, 63, 477, 17));
    QVERIFY(sizeLineOf(window)->isHidden());
    // The size line already has text while it is hidden, before any progress report arrives.
    QCOMPARE(sizeLineOf(window)->text(), QStringLiteral("0/0 M - 0%"));
    statusLineOf(window)->ensurePolished();
    QCOMPARE(statusLineOf(window)->font().pointSize(), 8);
    QCOMPARE(statusLineOf(window)->font().family(), QStringLiteral("Tahoma"));
}

void TestUpgraderWindow::sizeLine_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("text");

    // Bytes up to 1024, at exactly 1 MB and from 1 GB on; KB and MB between, with two decimals.
    QTest::newRow("1024 B") << 1024LL << 512LL << " 512 B/1024 B - 50% ";
    QTest::newRow("1025 B") << 1025LL << 1025LL << " 1.00 KB/1.00 KB - 100% ";
    QTest::newRow("500 KB") << 500LL * 1024 << 500LL * 1024 << " 500.00 KB/500.00 KB - 100% ";
    // 256 of 500 KB is 51.2%, which rounds to 51.
    QTest::newRow("500 KB, part") << 500LL * 1024 << 256LL * 1024 << " 256.00 KB/500.00 KB - 51% ";
    QTest::newRow("1 MB exactly") << 1048576LL << 524288LL << " 524288 B/1048576 B - 50% ";
    QTest::newRow("1 MB and a byte") << 1048577LL << 1048577LL << " 1.00 MB/1.00 MB - 100% ";
    // 524288 / 1048576 = 0.4999995 MB, shown as 0.50; 524288 of 1048577 bytes gives 50%.
    QTest::newRow("1 MB and a byte, half") << 1048577LL << 524288LL << " 0.50 MB/1.00 MB - 50% ";
    QTest::newRow("just under 1 GB") << 1073741823LL << 536870912LL << " 512.00 MB/1024.00 MB - 50% ";
    QTest::newRow("1 GB") << 1073741824LL << 536870912LL << " 536870912 B/1073741824 B - 50% ";
    // The percent is rounded half to even; in KB and MB from the rounded figures.
    QTest::newRow("half down to even") << 200LL << 1LL << " 1 B/200 B - 0% ";
    QTest::newRow("half up to even") << 200LL << 3LL << " 3 B/200 B - 2% ";
    // 1.00 of 8.00 is 12.5%, giving 12; 3.00 of 8.00 is 37.5%, giving 38.
    QTest::newRow("KB half down to even") << 8192LL << 1024LL << " 1.00 KB/8.00 KB - 12% ";
    QTest::newRow("KB half up to even") << 8192LL << 3072LL << " 3.00 KB/8.00 KB - 38% ";
    // 1035 B is 1.0107 KB, shown as 1.01; 1.01 of 2.00 is 50.5%, which gives the even 50. Worked
    // from the bytes, 1035 of 2048 would be 50.54% and give 51.
    QTest::newRow("KB from rounded figures") << 2048LL << 1035LL << " 1.01 KB/2.00 KB - 50% ";
}

void TestUpgraderWindow::sizeLine()
{
    QFETCH(qint64, total);
    QFETCH(qint64, received);
    QFETCH(QString, text);

    UpgraderWindow window(arguments(QStringLiteral("desk")));
    window.showDownloadStarted();
    // A first report with nothing received fixes the total, so the bar's maximum is the total in
    // bytes.
    window.onDownloadProgress(0, total);
    window.onDownloadProgress(received, total);
    QCOMPARE(barOf(window)->maximum(), int(total));
    QCOMPARE(sizeLineOf(window)->text(), text);
}

void TestUpgraderWindow::sizeLineUsesTheLocaleSeparator()
{
    // German uses a decimal comma. 1536000 B is 1.465 MB, shown as 1,46; 2048000 B is 1.953 MB,
    // shown as 1,95; 1.46 of 1.95 is 74.9%, giving 75.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    UpgraderWindow window(arguments(QStringLiteral("desk")));
    window.onDownloadProgress(0, 2048000);
    window.onDownloadProgress(1536000, 2048000);
    QCOMPARE(sizeLineOf(window)->text(), QStringLiteral(" 1,46 MB/1,95 MB - 75% "));
}

void TestUpgraderWindow::totalTakenFromTheFirstReport()
{
    UpgraderWindow window(arguments(QStringLiteral("desk")));
    // The first report sets both the bar's maximum and its value.
    window.onDownloadProgress(300, 1000);
    QCOMPARE(barOf(window)->maximum(), 1000);
    QCOMPARE(barOf(window)->value(), 300);
    QCOMPARE(sizeLineOf(window)->text(), QStringLiteral(" 300 B/1000 B - 30% "));
    // Later totals do not change it.
    window.onDownloadProgress(500, 900);
    QCOMPARE(barOf(window)->maximum(), 1000);
    QCOMPARE(sizeLineOf(window)->text(), QStringLiteral(" 500 B/1000 B - 50% "));
}

void TestUpgraderWindow::firstBlockShowsTheTrueFigures()
{
    // The first 1000 bytes of 500 KB come, the rest is held back.
    const QByteArray installer(500 * 1024, 'x');
    using Server = testsupport::ScriptedHttpServer;
    // The HEAD answer names the size. The GET answer carries its head and the first 1000 bytes,
    // and holdBack keeps the rest from being sent.
    Server server(Server::sizedHead(installer.size()), Server::sizedHead(installer.size()) + installer.left(1000));
    server.holdBack("GET", installer.mid(1000));
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    {
        UpgraderWindow window(arguments(host));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(barOf(window)->value() > 0, 30000);
        QTest::qWait(200); // whatever else would come
        QCOMPARE(barOf(window)->maximum(), 500 * 1024);
        QCOMPARE(barOf(window)->value(), 1000);
        // 1000 B is 0.977 KB, shown as 0.98; 0.98 of 500 is 0.2%, giving 0.
        QCOMPARE(sizeLineOf(window)->text(), QStringLiteral(" 0.98 KB/500.00 KB - 0% "));
        QVERIFY(sizeLineOf(window)->isVisible());
        // One folder of its own exists while the download runs.
        QCOMPARE(upgradertest::upgraderFolders().size(), 1);
    }
    // Closed while it downloads: the download is abandoned and goes with its folder.
    QTRY_COMPARE(platform::BackgroundWork::runningCount(), 0);
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
}

void TestUpgraderWindow::pauseShowsTheLatestFigures()
{
    // Half of 6 MB comes at once, in many blocks close together; then the server pauses.
    const QByteArray installer(6 * 1024 * 1024, 'x');
    const qsizetype half = installer.size() / 2;
    using Server = testsupport::ScriptedHttpServer;
    Server server(Server::sizedHead(installer.size()), Server::sizedHead(installer.size()) + installer.left(half));
    server.holdBack("GET", installer.mid(half));
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    {
        UpgraderWindow window(arguments(host));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(barOf(window)->value() > 0, 30000);
        // No more bytes come, yet the window catches up with what has arrived.
        QTRY_COMPARE(sizeLineOf(window)->text(), QStringLiteral(" 3.00 MB/6.00 MB - 50% "));
        QCOMPARE(barOf(window)->value(), half);
        QVERIFY(barOf(window)->isVisible());
        QCOMPARE(statusLineOf(window)->text(), kDownloading);
    }
    QTRY_COMPARE(platform::BackgroundWork::runningCount(), 0);
}

void TestUpgraderWindow::serverWithoutSize()
{
    // Neither answer names a size; the chunked body ends properly.
    using Server = testsupport::ScriptedHttpServer;
    // Both answers are chunked with no length, and the final true ends the body properly.
    Server server(Server::chunkedHead(),
                  Server::chunkedHead() + Server::chunked(upgradertest::standInInstaller(), 32768, true));
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    UpgraderWindow window(arguments(host));
    QStringList sizeLines;
    // Records the size line each time the bar moves, so sizeLines.last() is the text that went
    // with the bar's last change.
    connect(barOf(window), &QProgressBar::valueChanged, this, [&] { sizeLines.append(sizeLineOf(window)->text()); });
    window.show();
    // The window hides itself once the installer has started, which the record file then confirms.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 10000);
    QVERIFY(!window.hasFailed());

    // Without a size the bar keeps counting to 100 and stands at its end from the first block on.
    QCOMPARE(barOf(window)->maximum(), 100);
    QVERIFY(!sizeLines.isEmpty());
    QCOMPARE(sizeLines.last(), QStringLiteral(" 100 B/100 B - 100% "));
    QCOMPARE(sizeLineOf(window)->text(), QStringLiteral(" 100 B/100 B - 100% "));
}

void TestUpgraderWindow::countdownAfterAFailure()
{
    UpgraderWindow window(arguments(QStringLiteral("desk")));
    window.show(); // the work it posts never runs: this test does not turn the event loop
    window.showDownloadStarted();
    // The reason contains %, %1 and %d, so the check fails if the window fills the text in as a
    // format string instead of inserting it as it is.
    const QString error = QStringLiteral("磁盘 100% 已满 %1 %d %%");
    // A failed download reports its failure and then its end; the countdown is checked after both.
    window.onDownloadFailed(error);
    window.onDownloadFinished();

    QVERIFY(barOf(window)->isHidden());
    QVERIFY(sizeLineOf(window)->isHidden());
    QCOMPARE(statusLineOf(window)->text(), kFirstCountdown + error);
    // Ticks once a second; this test calls onCountdownTick itself instead of waiting for it.
    auto* timer = window.findChild<QTimer*>(QStringLiteral("tmExit"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 1000);

    // Five ticks show 4 down to 0 seconds, each with the same reason appended, and the window
    // stays open.
    for (int left = 4; left >= 0; --left) {
        window.onCountdownTick();
        QCOMPARE(statusLineOf(window)->text(),
                 QStringLiteral("下载失败，%1 秒后退出更新。错误消息：").arg(left) + error);
        QVERIFY(window.isVisible());
    }
    // One second after the 0 the window closes.
    window.onCountdownTick();
    QVERIFY(!window.isVisible());
    QVERIFY(!timer->isActive());
}

void TestUpgraderWindow::missingArgumentsCloseAtOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("blankNewest");
    QTest::newRow("two arguments") << 2 << false;
    // A newest version made only of blanks counts as missing.
    QTest::newRow("blank newest version") << 3 << true;
    QTest::newRow("none") << 0 << false;
}

void TestUpgraderWindow::missingArgumentsCloseAtOnce()
{
    QFETCH(int, count);
    QFETCH(bool, blankNewest);

    SimulatedService service;
    const QString host = upgradertest::startService(service, upgradertest::standInInstaller());
    // mid(0, count) keeps the first count arguments, or none for count 0.
    QStringList args = arguments(host).mid(0, count);
    if (blankNewest)
        args[2] = QStringLiteral(" \t");

    UpgraderWindow window(args);
    window.show();
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(statusLineOf(window)->text(), QString());
    // Gives a late request a moment to arrive before checking that none came.
    QTest::qWait(100);
    QVERIFY(service.downloadRequests().isEmpty());
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
}

void TestUpgraderWindow::incompleteDownloadStartsNothing_data()
{
    QTest::addColumn<SimulatedService::Fault>("fault");
    QTest::addColumn<QString>("text");

    using Fault = SimulatedService::Fault;
    QTest::newRow("404") << Fault::Download404 << "返回了错误：HTTP 404（找不到请求的地址）";
    QTest::newRow("500") << Fault::DownloadHttp500 << "返回了错误：HTTP 500（服务器内部错误）";
    QTest::newRow("stalled") << Fault::DownloadStall << "2 秒内没有收到数据。";
    // Only the fixed start of the text is compared, because the byte counts follow it.
    QTest::newRow("connection cut") << Fault::DownloadCut << "安装程序的大小不符：收到 ";
    QTest::newRow("no size named") << Fault::DownloadUnsized << "服务器没有告知安装程序的大小";
}

void TestUpgraderWindow::incompleteDownloadStartsNothing()
{
    QFETCH(SimulatedService::Fault, fault);
    QFETCH(QString, text);

    m_client->writeUninstallEntry();
    m_client->writeBranding(QStringLiteral("velmar.ico"));
    SimulatedService service;
    const QString host = upgradertest::startService(service, upgradertest::standInInstaller());
    // The fault applies to both requests, the HEAD and the GET.
    service.setFault(fault, 2); // a HEAD and a GET

    UpgraderWindow window(arguments(host));
    // Two seconds, matching the stalled row's text, so the stall is reported well within the wait.
    window.setInactivityLimit(2s);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusLineOf(window)->text().startsWith(kFirstCountdown), 30000);
    QVERIFY2(statusLineOf(window)->text().contains(text), qPrintable(statusLineOf(window)->text()));
    QVERIFY(window.isVisible());
    QVERIFY(barOf(window)->isHidden());

    // Nothing is started, and the partial file goes with its folder.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(m_record));
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
}

void TestUpgraderWindow::installerThatCannotStart()
{
    // Arrives whole, but cannot be run (as from a temporary folder mounted noexec).
    SimulatedService service;
    // The script names an interpreter that does not exist, so starting it fails even though every
    // byte arrived.
    const QString host = upgradertest::startService(service, "#!/nonexistent/corvane-interpreter\n");

    UpgraderWindow window(arguments(host));
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusLineOf(window)->text().startsWith(kFirstCountdown), 30000);
    QVERIFY2(statusLineOf(window)->text().contains(QStringLiteral("无法启动安装程序 ")),
             qPrintable(statusLineOf(window)->text()));
    QVERIFY(window.isVisible());
    QVERIFY(window.hasFailed());
    auto* timer = window.findChild<QTimer*>(QStringLiteral("tmExit"));
    QVERIFY(timer && timer->isActive());
    QVERIFY(!QFile::exists(m_record));
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
}

void TestUpgraderWindow::wholeReasonOnTheStatusLine_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("reason");

    QTest::newRow("short") << 491 << QStringLiteral("下载失败。");
    QTest::newRow("long") << 491 << kLongReason;
    QTest::newRow("long, in a narrower window") << 360 << kLongReason;
    QTest::newRow("long, in a wider window") << 800 << kLongReason;
}

void TestUpgraderWindow::wholeReasonOnTheStatusLine()
{
    QFETCH(int, width);
    QFETCH(QString, reason);

    UpgraderWindow window(arguments(QStringLiteral("desk")));
    // 112 is the designed height; only the width changes between rows.
    window.resize(width, 112);
    window.showDownloadStarted();
    window.onDownloadFailed(reason);
    window.onDownloadFinished();
    QLabel* line = statusLineOf(window);
    line->ensurePolished();

    for (int tick = 0; tick < 2; ++tick) {
        QVERIFY(line->text().endsWith(reason));
        // All of the text lies on the line, and the line within the window.
        const bool fits = line->wordWrap() ? line->heightForWidth(line->width()) <= line->height()
                                           : line->sizeHint().width() <= line->width();
        QVERIFY2(fits, qPrintable(line->text()));
        QVERIFY(window.rect().contains(line->geometry()));
        // At every width the line keeps the 14 pixels of margin it has by design, 491 - 477.
        QCOMPARE(line->width(), width - 14);
        // The tooltip repeats the whole text, so the reason can still be read if the line cuts it
        // off.
        QCOMPARE(line->toolTip(), line->text());
        // The second pass checks the line again after a tick has changed the countdown wording.
        window.onCountdownTick();
    }
}

void TestUpgraderWindow::pictures()
{
    // With CORVANE_SHOT_DIR set, the window is saved while downloading and during the countdown.
    const QString folder = qEnvironmentVariable("CORVANE_SHOT_DIR");
    // Not shown, so no download starts; the picture is the window's client area.
    UpgraderWindow window(arguments(QStringLiteral("desk")));
    window.showDownloadStarted();
    // A total of 5,550,080 B with 2,217,984 B received shows 2.11 MB of 5.29 MB, which is 40%.
    window.onDownloadProgress(1, 5 * 1024 * 1024 + 300 * 1024);
    window.onDownloadProgress(2 * 1024 * 1024 + 117 * 1024, 5 * 1024 * 1024 + 300 * 1024);
    QCOMPARE(statusLineOf(window)->text(), kDownloading);
    const QPixmap downloading = window.grab();
    QVERIFY(!downloading.isNull());

    window.onDownloadFailed(QStringLiteral("HTTP 404 Not Found"));
    window.onDownloadFinished();
    // One tick, so the picture shows the later countdown wording.
    window.onCountdownTick();
    const QPixmap countdown = window.grab();
    QVERIFY(!countdown.isNull());

    // Starts again and fails with the long reason but does not tick, so this picture keeps the
    // first countdown wording.
    window.showDownloadStarted();
    window.onDownloadFailed(kLongReason);
    window.onDownloadFinished();
    const QPixmap longReason = window.grab();
    QVERIFY(!longReason.isNull());

    // Without CORVANE_SHOT_DIR the test only checks that each grab produced a picture.
    if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(downloading.save(folder + QStringLiteral("/upgrader-downloading.png")));
        QVERIFY(countdown.save(folder + QStringLiteral("/upgrader-countdown.png")));
        QVERIFY(longReason.save(folder + QStringLiteral("/upgrader-long-reason.png")));
    }
}

QTEST_MAIN(TestUpgraderWindow)
#include "tst_upgraderwindow.moc"
