// The VM application list and its editor, filled with a few applications without a service.

#include "WindowShots.h"

#include "client/VmApplicationEditor.h"
#include "client/VmApplicationsDialog.h"

using namespace Qt::StringLiterals;

namespace {

// Three OS records pairing the os key with the label shown; the applications below refer to these
// keys.
QList<OZOS> shotOsList()
{
    QList<OZOS> list(3);
    list[0].Setos(u"winxp"_s);
    list[0].Setname_label(u"Windows XP 专业版"_s);
    list[1].Setos(u"win7"_s);
    list[1].Setname_label(u"Windows 7 旗舰版"_s);
    list[2].Setos(u"win10"_s);
    list[2].Setname_label(u"Windows 10 企业版"_s);
    return list;
}

// Builds one application for the user demo; approved is narrowed to quint8, and the update time is
// parsed as ISO 8601 with an offset, giving an invalid date if the text does not parse.
OZApplyVM shotApplication(int id, int approved, const QString& os, int cpu, int mem, const ArrayOfInt& disks,
                          const QString& updateTime)
{
    OZApplyVM application;
    application.id = id;
    application.approved = quint8(approved);
    application.Setuser(u"demo"_s);
    application.Setos(os);
    application.cpu = cpu;
    application.mem = mem;
    application.Setdisk_size(disks);
    application.update_time = QDateTime::fromString(updateTime, Qt::ISODate);
    return application;
}

} // namespace

CORVANE_WINDOW_SHOT("vm-applications")
{
    auto* window = new VmApplicationsDialog(Session());
    // Three applications with approved set to 0, 1 and 0, each with two disk sizes, so the list
    // shows both states.
    window->showApplications({shotApplication(1, 0, u"win7"_s, 2, 4096, {40, 100}, u"2026-12-01T09:30:00+08:00"_s),
                              shotApplication(2, 1, u"win10"_s, 4, 8192, {60, 200}, u"2026-12-02T14:05:00+08:00"_s),
                              shotApplication(3, 0, u"winxp"_s, 1, 2048, {20, 100}, u"2026-12-03T08:00:00+08:00"_s)},
                             shotOsList());
    return window;
}

CORVANE_WINDOW_SHOT("vm-application-editor")
{
    // The editor reads both while it is shown; they live as long as the picture program.
    static const QList<OZOS> osList = shotOsList();
    static const OZApplyVM pending =
        shotApplication(1, 0, u"win7"_s, 2, 4096, {40, 100}, u"2026-12-01T09:30:00+08:00"_s);
    // The editor is given the address of the static record, not a copy.
    auto* editor = new VmApplicationEditor(Session(), osList, &pending);
    // The window is already shown here, before the shot tool shows it again.
    editor->show();
    return editor;
}
