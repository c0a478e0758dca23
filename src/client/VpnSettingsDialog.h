#pragma once

// The settings of the external-network connection: the VPN server, its port and the dial time-out. The
// dialog shows the VPN choice it is given, offers the VPN servers of the login history, and a save takes
// the choice and writes it to the ini section "OpenVPN".

#include "client/VpnChoice.h"

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class VpnSettingsDialog;
}
class IniFile;
class ServerLoginList;

class VpnSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // How the last showing ended. The numbers are the ones the opener has always tested.
    enum class Outcome : qint16 { Unfinished = 0, Saved = 1, Cancelled = 2 };

    // Neither `history` nor `ini` is owned; both outlive the dialog. Without an ini file every save fails.
    VpnSettingsDialog(const VpnChoice& choice, const ServerLoginList& history, IniFile* ini, QWidget* parent = nullptr);
    ~VpnSettingsDialog() override;

    // A VPN port as the dialler takes it: a whole number from 1 to 65535, digits only; and what the user is
    // told of one that is not.
    static bool isPortNumber(const QString& text);
    static QString badPortText();

    Outcome outcome() const { return m_outcome; }
    // The VPN choice as the dialog leaves it: the one given, with what a save took. A save whose ini file
    // could not be written has taken the server and the port all the same.
    const VpnChoice& choice() const { return m_choice; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString serverText() const; // trimmed
    QString portText() const;   // trimmed
    void fillForm();
    void onServerTextChanged(const QString& text);
    void onPortLeft();
    void onCancelClicked();
    void save();
    bool writeIni(const QString& server, const QString& port);
    void refuse(const QString& caption, bool isError, const QString& text, QWidget* field);

    QScopedPointer<Ui::VpnSettingsDialog> m_ui;
    VpnChoice m_choice;
    const ServerLoginList& m_history;
    IniFile* const m_ini;
    Outcome m_outcome = Outcome::Unfinished;
};
