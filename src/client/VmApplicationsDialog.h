#pragma once

// The list of the user's VM applications with their approval state: new applications, re-submitting a
// pending one, and withdrawing (a hidden button). The OS list is fetched at most once per window.

#include "service/OZDesktopTypes.h"

#include "public/Session.h"

#include <QDialog>
#include <QList>
#include <QScopedPointer>
#include <QTimer>

#include <optional>

namespace Ui {
class VmApplicationsDialog;
}
class QTreeWidgetItem;

class VmApplicationsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VmApplicationsDialog(const Session& session, QWidget* parent = nullptr);
    ~VmApplicationsDialog() override;

    // Opens the window modally, without owner, and frees it when it closes (the main window's "申请机器").
    static void run(const Session& session);

    // Shows these records and OS names as if both had been fetched, and fetches nothing itself; for the
    // window pictures.
    void showApplications(const ArrayOfOZApplyVM& applications, const QList<OZOS>& osList);

    // The cached OS list, fetched on first use; it stays empty for this window when that fetch failed.
    const QList<OZOS>& osList();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadList();
    void addApplication();
    void editSelected();
    // Opens the editor for the record, unless it is approved; reloads after a successful submission.
    void editApplication(const OZApplyVM& application);
    // A double-click at pos (viewport coordinates) edits the focused row when pos lies on it.
    bool editAtDoubleClick(const QPoint& pos);
    void withdrawSelected();

    void addRow(const OZApplyVM& application);
    // The record a row carries; null when it carries none.
    const OZApplyVM* recordOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* firstSelectedRow() const;

    QScopedPointer<Ui::VmApplicationsDialog> m_ui;
    const Session m_session;
    QTimer m_firstLoad;
    bool m_firstLoadPending = true;
    std::optional<QList<OZOS>> m_osList;
    // The rows' records, by the index each row carries.
    QList<OZApplyVM> m_records;
};
