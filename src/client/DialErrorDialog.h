#pragma once

// Tells why the VPN tunnel could not be opened and lets the user export the client log.

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class DialErrorDialog;
}

class DialErrorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DialErrorDialog(QWidget* parent = nullptr);
    ~DialErrorDialog() override;

    void setMessage(const QString& text);

    // The suggested name of the exported log at that moment: "外网连接日志_" + four-digit year, month, day,
    // a blank, hours, minutes, seconds + ".txt".
    static QString suggestedExportName(const QDateTime& now);
    // Where the save dialog opens: the desktop folder the system names when it exists, else the home folder.
    static QString exportFolder();
    // Copies the log's lines to the target in the log's own encoding (with its byte-order mark, if any).
    // Raises FileError when the log cannot be read or the target cannot be written.
    static void exportLog(const QString& logFile, const QString& target);

private:
    void onExportClicked();

    QScopedPointer<Ui::DialErrorDialog> m_ui;
};
