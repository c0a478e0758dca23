#pragma once

// The editor of one VM application: takes CPU count, memory, disks and operating system, checks them and
// submits a new application ("AddApplyVM") or re-submits a pending one ("UpdateApplyVM").

#include "public/Session.h"
#include "service/OZDesktopTypes.h"

#include <QDialog>
#include <QList>
#include <QScopedPointer>

namespace Ui {
class VmApplicationEditor;
}

class VmApplicationEditor : public QDialog
{
    Q_OBJECT

public:
    // osList is the list window's OS cache and application the record to re-submit (null for a new
    // application); the editor keeps neither and both must outlive it.
    VmApplicationEditor(const Session& session, const QList<OZOS>& osList, const OZApplyVM* application,
                        QWidget* parent = nullptr);
    ~VmApplicationEditor() override;

    // True unless a submission succeeded.
    bool isCancelled() const { return m_cancelled; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillFields();
    void onSubmitClicked();
    // The input lines of the call, or none when a check failed (it has shown its error then).
    bool checkInputs(QStringList& lines);

    QScopedPointer<Ui::VmApplicationEditor> m_ui;
    const Session m_session;
    const QList<OZOS>& m_osList;
    const OZApplyVM* m_application;
    bool m_cancelled = true;
};
