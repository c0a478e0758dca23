#pragma once

// Asks the service host for the newest client version ("/download/ver.txt") and compares it with the
// running client's. Shown modally; afterwards the caller reads cancelledByUser(), then resultCode() and,
// for a newer version, newestVersion().

#include <QDialog>
#include <QScopedPointer>

#include <chrono>
#include <memory>

namespace Ui {
class VersionCheckDialog;
}
namespace platform {
class BackgroundWork;
struct HttpOutcome;
} // namespace platform

class VersionCheckDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result { NothingNewer = 0, NewerVersion = 1003, CheckFailed = 1004 };

    // A version is a few bytes: a larger file is no version file.
    static constexpr qint64 VersionFileLimit = 64 * 1024;
    // A server that keeps sending a little, never pausing long enough to count as silent, is given up
    // after this long; an answer of a few bytes takes far less even over a slow link.
    static constexpr std::chrono::milliseconds DefaultDeadline = std::chrono::seconds(20);

    // serverText: the host, optionally with ":" and a port, whose version file is read; serviceUrl: the
    // service address in use, whose scheme the version file's address takes; trustedCertificateFile: the
    // certificate or CA file the service's calls trust besides the system's (empty: none).
    VersionCheckDialog(QWidget* parent, const QString& serverText, const QString& currentVersion,
                       const QString& serviceUrl, const QString& trustedCertificateFile = QString());
    ~VersionCheckDialog() override;

    bool cancelledByUser() const { return m_cancelledByUser; }
    int resultCode() const { return m_resultCode; }
    QString newestVersion() const { return m_newestVersion; }

    // The address of the version file: the scheme follows the service URL in use now, not the server text.
    static QString versionFileUrl(const QString& serverText, const QString& serviceUrl);

    // How long the whole check may take (tests shorten it). Set before the dialog is shown.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // the window's own close counts as "取消" while the check runs

private:
    void startCheck();
    void onFetched(const platform::HttpOutcome& outcome, const QByteArray& body);
    void finishCheck(const QString& version, const QString& error);
    // Shows the status or error text in lines that break at word boundaries only.
    void showMessage(const QString& text);
    void onCloseClicked();
    void abortRequest();

    QScopedPointer<Ui::VersionCheckDialog> m_ui;
    std::shared_ptr<platform::BackgroundWork> m_fetch;
    std::chrono::milliseconds m_deadline = DefaultDeadline;
    QString m_serverText;
    QString m_serviceUrl;
    QString m_trustedCertificateFile;
    QString m_currentVersion;
    QString m_newestVersion;
    int m_resultCode = NothingNewer;
    bool m_cancelledByUser = false;
    bool m_checked = false; // the request runs once per dialog
};
