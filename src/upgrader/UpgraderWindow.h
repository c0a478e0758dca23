#pragma once

// The upgrader's one window: started with the service host, the current and the newest client version,
// it downloads the installer into a private folder, puts the branding beside it, starts it silently and
// closes; after a failed download or a failed start of the installer it shows the error and closes after a
// five-second countdown. Whatever it ends with, the folder goes with the window unless the installer was
// started from it.

#include <QScopedPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

namespace Ui {
class UpgraderWindow;
}
class InstallerDownload;
namespace platform {
class BackgroundWork;
}

class UpgraderWindow : public QWidget
{
    Q_OBJECT

public:
    // arguments: the command line after the program name.
    explicit UpgraderWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~UpgraderWindow() override;

    // How long the download may receive nothing before it fails (tests shorten it).
    void setInactivityLimit(std::chrono::milliseconds limit) { m_inactivityLimit = limit; }
    // Where the installer is downloaded; empty before the download has started.
    QString installerPath() const { return m_installerPath; }
    // Whether the upgrade failed: the download, or the start of the installer.
    bool hasFailed() const { return m_failed; }

public slots:
    // The status line, bar and size line as a download starts.
    void showDownloadStarted();
    // The worker's reports.
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownloadFailed(const QString& message);
    void onDownloadFinished();
    // One second of the error countdown.
    void onCountdownTick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startWork();
    void install();
    void showFailure();
    void showStatus(const QString& text);
    // The status line spans the window and, once the bar is gone, grows downwards to show all its text.
    void fitStatusLine();
    void updateSizeLine();

    QScopedPointer<Ui::UpgraderWindow> m_ui;
    QString m_currentVersion;
    QString m_newestVersion;
    QString m_host;
    QString m_installerFolder;
    QString m_installerPath;
    QString m_error;
    bool m_failed = false;
    bool m_installerStarted = false;
    int m_exitSeconds = 0;
    QTimer* m_exitTimer = nullptr;
    bool m_workPosted = false;
    std::chrono::milliseconds m_inactivityLimit;
    std::shared_ptr<platform::BackgroundWork> m_download;
};
