#pragma once

// The settings of the external-network connection: the VPN server, its port and the dial time-out. A
// save puts them into the shared VPN choice and into the ini section "OpenVPN".

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class VpnSettingsDialog;
}
class IniFile;

class VpnSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // How the last showing ended. The numbers are the ones the opener has always tested.
    enum class Outcome : qint16 { Unfinished = 0, Saved = 1, Cancelled = 2 };

    // `ini` is not owned; without one every save fails.
    explicit VpnSettingsDialog(IniFile* ini, QWidget* parent = nullptr);
    ~VpnSettingsDialog() override;

    // A VPN port as the dialler takes it: a whole number from 1 to 65535, digits only; and what the user is
    // told of one that is not.
    static bool isPortNumber(const QString& text);
    static QString badPortText();

    Outcome outcome() const { return m_outcome; }
    QString serverText() const; // trimmed
    QString portText() const;   // trimmed

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillForm();
    void onServerTextChanged(const QString& text);
    void onPortLeft();
    void onCancelClicked();
    void save();
    bool writeIni(const QString& server, const QString& port);
    void refuse(const QString& caption, bool isError, const QString& text, QWidget* field);

    QScopedPointer<Ui::VpnSettingsDialog> m_ui;
    IniFile* const m_ini;
    Outcome m_outcome = Outcome::Unfinished;
};
