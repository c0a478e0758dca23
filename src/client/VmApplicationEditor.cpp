/*
 * Fills a fixed-size dialog from the OS list and, when one is given, the record to re-submit. It
 * then checks the CPU, memory and OS inputs and sends them as key=value lines through a waiting
 * service call. fillFields runs on each non-spontaneous show, so reopening the dialog refills it.
 * onSubmitClicked runs checkInputs first and calls the service only when every check passed.
 * m_cancelled is set back to true on each fill, and the caller reads it to decide whether to
 * reload its list.
 */
#include "client/VmApplicationEditor.h"

#include "ui_VmApplicationEditor.h"

#include "client/ServiceCallDialog.h"

#include "client/MessageBox.h"
#include "public/Log.h"

#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace {

// Memory bounds: the spin box uses them, and checkInputs tests them again because the box keeps
// typed numbers that fall outside them.
constexpr int memoryLowest = 1024;
constexpr int memoryHighest = 131072;
// Disk bounds apply to both disk fields; checkInputs does not test them again.
constexpr int diskLowest = 5;
constexpr int diskHighest = 999999999;

void showError(const QString& text)
{
    showMessageBox(u"错误"_s, text, MessageIcon::Error, MessageButton::Ok);
}

} // namespace

VmApplicationEditor::VmApplicationEditor(const Session& session, const QList<OZOS>& osList,
                                         const OZApplyVM* application, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::VmApplicationEditor), m_session(session), m_osList(osList),
      m_application(application)
{
    m_ui->setupUi(this);
    setFixedSize(size());
    m_ui->seMem->setBounds(memoryLowest, memoryHighest);
    // A memory size typed out of bounds is reported by the check on submission, not corrected.
    m_ui->seMem->setKeepsTypedNumbers(true);
    m_ui->seDiskC->setBounds(diskLowest, diskHighest);
    m_ui->seDiskO->setBounds(diskLowest, diskHighest);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &VmApplicationEditor::onSubmitClicked);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

VmApplicationEditor::~VmApplicationEditor() = default;

void VmApplicationEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program itself causes refills the fields; a spontaneous show from the window
    // system, such as a restore, keeps what the user typed.
    if (!event->spontaneous())
        fillFields();
}

void VmApplicationEditor::fillFields()
{
    m_cancelled = true;
    m_ui->cbOS->clear();
    for (int i = 0; i < m_osList.size(); ++i)
        m_ui->cbOS->addItem(m_osList.at(i).name_label(), i);
    // A combo box selects its first item by itself; no OS is chosen until the user or the record does.
    m_ui->cbOS->setCurrentIndex(-1);

    if (!m_application) {
        m_ui->btnOK->setText(u"申请"_s);
        return;
    }
    m_ui->btnOK->setText(u"重新申请"_s);
    // A CPU count that is not among the choices gives index -1 and clears the selection.
    m_ui->cbbCpu->setCurrentIndex(m_ui->cbbCpu->findText(QString::number(m_application->cpu), Qt::MatchExactly));
    m_ui->seMem->setNumber(m_application->mem);
    // A record short of disk sizes leaves the missing fields at their usual values.
    if (m_application->disk_size().size() > 0)
        m_ui->seDiskC->setNumber(m_application->disk_size().at(0));
    if (m_application->disk_size().size() > 1)
        m_ui->seDiskO->setNumber(m_application->disk_size().at(1));
    // The record's OS is matched against the name osDisplayName gives for it; no match gives -1
    // and leaves no OS chosen.
    m_ui->cbOS->setCurrentIndex(
        m_ui->cbOS->findText(osDisplayName(m_osList, m_application->os()), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool VmApplicationEditor::checkInputs(QStringList& lines)
{
    bool isNumber = false;
    // Text that is not a number, such as an empty selection, becomes -1 so that it fails the cpu <
    // 1 test; "0" fails that test too.
    int cpu = m_ui->cbbCpu->currentText().toInt(&isNumber);
    if (!isNumber)
        cpu = -1;
    if (cpu < 1) {
        showError(u"参数错误：cpu核数！"_s);
        m_ui->cbbCpu->setFocus();
        return false;
    }
    const int memory = m_ui->seMem->number();
    // A value typed outside the bounds stays in the box and is refused here; for example, 512
    // fails the lower bound of 1024.
    if (memory < memoryLowest || memory > memoryHighest) {
        showError(u"参数错误：内存大小！"_s);
        m_ui->seMem->setFocus();
        return false;
    }
    const int systemDisk = m_ui->seDiskC->number();
    const int dataDisk = m_ui->seDiskO->number();
    const int osIndex = m_ui->cbOS->currentIndex();
    // No selection gives -1. A stored index outside m_osList, or an entry whose os() key is blank,
    // also counts as no OS.
    const int osEntry = osIndex < 0 ? -1 : m_ui->cbOS->itemData(osIndex).toInt();
    if (osEntry < 0 || osEntry >= m_osList.size() || m_osList.at(osEntry).os().trimmed().isEmpty()) {
        showError(u"参数错误：操作系统！"_s);
        m_ui->cbOS->setFocus();
        return false;
    }
    // Example: 2 CPUs, memory 4096 and disks 50 and 100 give cpu=2, mem=4096, disk1=50, disk2=100,
    // then os= followed by the entry's key.
    lines = {u"cpu="_s + QString::number(cpu), u"mem="_s + QString::number(memory),
             u"disk1="_s + QString::number(systemDisk), u"disk2="_s + QString::number(dataDisk),
             u"os="_s + m_osList.at(osEntry).os()};
    return true;
}

void VmApplicationEditor::onSubmitClicked()
{
    QStringList lines;
    if (!checkInputs(lines))
        return;
    CallValues input;
    for (const QString& line : std::as_const(lines))
        input.add(line);
    QString method = u"AddApplyVM"_s;
    // A re-submission names the record by its id and uses the update method; a new application
    // carries no id.
    if (m_application) {
        input.add(u"id="_s + QString::number(m_application->id));
        method = u"UpdateApplyVM"_s;
    }
    const ServiceCallOutcome call =
        runServiceCall(m_session, {.method = method, .input = input, .waitingText = u"提交中..."_s});
    // Failure is judged only by a non-blank error message.
    if (!call.errorMessage.trimmed().isEmpty()) {
        writeLog(u"GetApplyVM"_s, u"提交申请失败！错误："_s + call.errorMessage);
        // When the call surely did nothing, the editor stays open so the user can try again.
        if (!call.mayHaveActed) {
            showError(u"提交申请失败！"_s);
            return;
        }
        // Submitted again, it could be recorded twice: the editor closes and the list shows what the service holds.
        showMessageBox(u"警告"_s,
                       u"没有收到服务器的应答，申请可能已经提交。请在重新载入的申请列表中查看，不要重复申请。"_s,
                       MessageIcon::Warning, MessageButton::Ok);
    }
    // Reached after a success or after a failure that may have acted, so the caller reloads its
    // list in both cases.
    m_cancelled = false;
    accept();
}
