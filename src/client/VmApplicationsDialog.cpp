/*
 * Lists the user's VM applications in a fixed-size tree and lets the user add, re-submit or
 * withdraw them through service calls. The first load runs from a single-shot timer started on the
 * first show, unless showApplications has already supplied the rows. Each row's User column
 * stores, under Qt::UserRole, the index of its record in m_records. Rows and records are cleared
 * together and appended together in addRow, so recordOf can map a row back to its record. The OS
 * list is fetched once, when first needed, and cached for display names and for the editor. Every
 * change that succeeds, or may have reached the service, is followed by a reload.
 */
#include "client/VmApplicationsDialog.h"

#include "ui_VmApplicationsDialog.h"

#include "client/VmApplicationEditor.h"

#include "client/ServiceCallDialog.h"

#include "client/MessageBox.h"
#include "public/Log.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Delay in milliseconds between the first show and the first load, so the load starts only after
// the show event has returned.
constexpr int firstLoadDelayMs = 22;
constexpr int headerHeight = 25;
// Pixel widths in Column order; the constructor sizes one header section per entry.
constexpr int columnWidths[] = {120, 80, 80, 240, 180, 80, 180};
// Column indices; the User column also holds each row's record index.
enum Column { User, Cpu, Memory, Disks, Os, Approval, UpdateTime };

void showError(const QString& text)
{
    showMessageBox(u"错误"_s, text, MessageIcon::Error, MessageButton::Ok);
}

// Runs one service call behind the waiting dialog and returns its output. A failure is logged under the tag
// with the service's error and shown to the user without it; it returns nothing.
std::optional<CallValues> runCall(const Session& session, ServiceCallTask task, const QString& logTag,
                                  const QString& failureText)
{
    ServiceCallOutcome call = runServiceCall(session, std::move(task));
    // Success is an error message that is empty or only whitespace; the output is then moved out
    // rather than copied.
    if (call.errorMessage.trimmed().isEmpty())
        return std::move(call.output);
    writeLog(logTag, failureText + u"错误："_s + call.errorMessage);
    showError(failureText);
    return std::nullopt;
}

// The disk sizes; a record short of sizes shows what it has.
QString disksText(const ArrayOfInt& sizes)
{
    // A missing size leaves its place empty: a record with the single size 40 shows 系统盘：40，数据盘：
    // with nothing after the second colon.
    const QString system = sizes.size() > 0 ? QString::number(sizes.at(0)) : QString();
    const QString data = sizes.size() > 1 ? QString::number(sizes.at(1)) : QString();
    return u"系统盘：%1，数据盘：%2"_s.arg(system, data);
}

// The update time in UTC by the offset the service's value carries; a value without offset as it came.
QString updateTimeText(const XsDateTime& time)
{
    // An absent or invalid time gives an empty cell.
    if (!time || !time->isValid())
        return {};
    // A local-time value with no offset is shown unchanged; any other value is converted, so 10:00
    // at +08:00 shows as 02:00.
    const QDateTime shown = time->timeSpec() == Qt::LocalTime ? *time : time->toUTC();
    return shown.toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

} // namespace

VmApplicationsDialog::VmApplicationsDialog(const Session& session, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::VmApplicationsDialog), m_session(session)
{
    m_ui->setupUi(this);
    setFixedSize(size());

    QTreeWidget* list = m_ui->lvApplications;
    QHeaderView* header = list->header();
    header->setFixedHeight(headerHeight);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    for (int column = 0; column < int(std::size(columnWidths)); ++column)
        header->resizeSection(column, columnWidths[column]);
    // Double-clicks on the viewport reach eventFilter before the tree handles them.
    list->viewport()->installEventFilter(this);

    // Withdrawing is built but not offered: its button stays hidden.
    m_ui->btnDel->setVisible(false);

    // The first show starts this timer once; loadList and showApplications stop it if it has not
    // fired yet.
    m_firstLoad.setSingleShot(true);
    m_firstLoad.setInterval(firstLoadDelayMs);
    connect(&m_firstLoad, &QTimer::timeout, this, &VmApplicationsDialog::loadList);
    connect(m_ui->btnRefresh, &QPushButton::clicked, this, &VmApplicationsDialog::loadList);
    connect(m_ui->btnAdd, &QPushButton::clicked, this, &VmApplicationsDialog::addApplication);
    connect(m_ui->btnEdit, &QPushButton::clicked, this, &VmApplicationsDialog::editSelected);
    connect(m_ui->btnDel, &QPushButton::clicked, this, &VmApplicationsDialog::withdrawSelected);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

VmApplicationsDialog::~VmApplicationsDialog() = default;

void VmApplicationsDialog::run(const Session& session)
{
    // The dialog lives on the stack for the modal loop and is destroyed when exec returns.
    VmApplicationsDialog dialog(session);
    dialog.exec();
}

void VmApplicationsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_firstLoadPending is cleared here and in showApplications, so at most one show starts the
    // timer.
    if (m_firstLoadPending) {
        m_firstLoadPending = false;
        m_firstLoad.start();
    }
}

bool VmApplicationsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The double-click is consumed when editAtDoubleClick returns true, so the tree does not
    // handle it as well; otherwise it passes on.
    if (watched == m_ui->lvApplications->viewport() && event->type() == QEvent::MouseButtonDblClick)
        return editAtDoubleClick(static_cast<QMouseEvent*>(event)->position().toPoint());
    return QDialog::eventFilter(watched, event);
}

const QList<OZOS>& VmApplicationsDialog::osList()
{
    // The cache exists from the first call on, even when the fetch fails and leaves it empty, so
    // GetOS is not called again for this dialog.
    if (m_osList)
        return *m_osList;
    m_osList.emplace();
    CallValues input;
    input.add(u"1=1"_s);
    const std::optional<CallValues> output =
        runCall(m_session, {.method = u"GetOS"_s, .input = input, .waitingText = u"获取操作系统列表中..."_s},
                u"GetApplyVM"_s, u"获取操作系统列表 失败！"_s);
    if (!output)
        return *m_osList;
    for (int i = 0; i < output->count(); ++i) {
        // Entries that record<OZOS> cannot produce are skipped.
        if (const auto os = output->record<OZOS>(i))
            m_osList->append(*os);
    }
    return *m_osList;
}

void VmApplicationsDialog::showApplications(const ArrayOfOZApplyVM& applications, const QList<OZOS>& osList)
{
    // Nothing is left to fetch for this window.
    m_firstLoadPending = false;
    m_firstLoad.stop();
    // The given list replaces the cache, so addRow's display names need no GetOS call.
    m_osList = osList;
    m_ui->lvApplications->clear();
    m_records.clear();
    for (const OZApplyVM& application : applications)
        addRow(application);
}

void VmApplicationsDialog::loadList()
{
    // A refresh before the timer fires cancels the first load, so the list is not loaded twice.
    m_firstLoad.stop();
    // Rows and records are cleared together so that the stored indices keep matching m_records;
    // when the call fails, the list stays empty.
    m_ui->lvApplications->clear();
    m_records.clear();
    CallValues input;
    input.add(u"1=1"_s);
    const std::optional<CallValues> output =
        runCall(m_session, {.method = u"GetApplyVM"_s, .input = input, .waitingText = u"获取列表中..."_s},
                u"GetApplyVM"_s, u"获取列表失败！"_s);
    if (!output)
        return;
    for (int i = 0; i < output->count(); ++i) {
        if (const auto application = output->record<OZApplyVM>(i))
            addRow(*application);
    }
}

void VmApplicationsDialog::addRow(const OZApplyVM& application)
{
    // The stored index is the record's position in m_records; for example, the third row added
    // stores 2.
    const int index = int(m_records.size());
    m_records.append(application);
    auto* row = new QTreeWidgetItem;
    row->setData(Column::User, Qt::UserRole, index);
    row->setText(Column::User, application.user());
    row->setText(Column::Cpu, QString::number(application.cpu));
    row->setText(Column::Memory, QString::number(application.mem));
    row->setText(Column::Disks, disksText(application.disk_size()));
    // The first row may trigger the one-time GetOS call through osList().
    row->setText(Column::Os, osDisplayName(osList(), application.os()));
    // Any non-zero approved value reads as approved.
    row->setText(Column::Approval, application.approved != 0 ? u"已审批"_s : u"申请中"_s);
    row->setText(Column::UpdateTime, updateTimeText(application.update_time));
    m_ui->lvApplications->addTopLevelItem(row);
}

const OZApplyVM* VmApplicationsDialog::recordOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    bool ok = false;
    // A missing or non-integer value, or an index beyond m_records, yields null.
    const int index = item->data(Column::User, Qt::UserRole).toInt(&ok);
    return ok && index >= 0 && index < m_records.size() ? &m_records.at(index) : nullptr;
}

QTreeWidgetItem* VmApplicationsDialog::firstSelectedRow() const
{
    QTreeWidget* list = m_ui->lvApplications;
    // Returns the first selected top-level row in list order, which need not be the current item.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected())
            return list->topLevelItem(i);
    }
    return nullptr;
}

void VmApplicationsDialog::addApplication()
{
    // The editor keeps a reference to the cached OS list, which this dialog holds for the editor's
    // whole lifetime.
    VmApplicationEditor editor(m_session, osList(), nullptr);
    editor.exec();
    // The list is reloaded only after a submission that succeeded or may have acted.
    if (!editor.isCancelled())
        loadList();
}

void VmApplicationsDialog::editApplication(const OZApplyVM& application)
{
    // An approved record is refused before any editor opens.
    if (application.approved != 0) {
        showError(u"已审批，不能修改！"_s);
        return;
    }
    // The editor works on a copy: a reload replaces the rows' records.
    const OZApplyVM record = application;
    VmApplicationEditor editor(m_session, osList(), &record);
    editor.exec();
    if (!editor.isCancelled())
        loadList();
}

void VmApplicationsDialog::editSelected()
{
    const OZApplyVM* application = recordOf(firstSelectedRow());
    // A record with a negative id counts as no selection.
    if (!application || application->id < 0) {
        showError(u"请选择一个！"_s);
        return;
    }
    editApplication(*application);
}

bool VmApplicationsDialog::editAtDoubleClick(const QPoint& pos)
{
    QTreeWidget* list = m_ui->lvApplications;
    // Uses the current item rather than hit-testing the pointer; the rectangle checks below
    // confirm that the click landed on that row.
    QTreeWidgetItem* row = list->currentItem();
    // A row with an empty User text is ignored.
    if (!row || row->text(Column::User).isEmpty())
        return false;
    // When the row has an icon in the User column, a double-click on that icon is left to the
    // tree; the icon's rectangle is computed the way the style lays out the item's decoration.
    const QIcon icon = row->icon(Column::User);
    if (!icon.isNull()) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(list->indexFromItem(row, Column::User));
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = icon;
        const int smallIcon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
        // The view's icon size if one is set, else the style's small-icon size.
        option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(smallIcon, smallIcon);
        if (list->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, list).contains(pos))
            return false;
    }
    // A double-click outside the current row, such as on empty space below the last row, is passed
    // on.
    if (!list->visualItemRect(row).contains(pos))
        return false;
    if (const OZApplyVM* application = recordOf(row))
        editApplication(*application);
    // Returns true even when the row has no record, so the tree does not act on this double-click
    // as well.
    return true;
}

void VmApplicationsDialog::withdrawSelected()
{
    // Only the first selected row is checked before the confirmation question.
    const OZApplyVM* first = recordOf(firstSelectedRow());
    if (!first || first->id < 0) {
        showError(u"请至少选择一个申请的机器！"_s);
        return;
    }
    if (showMessageBox(u"询问"_s, u"你确定撤销申请吗？"_s, MessageIcon::Confirmation,
                       MessageButton::Yes | MessageButton::No) != ModalResult::Yes)
        return;

    CallValues input;
    QTreeWidget* list = m_ui->lvApplications;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // Every selected row is gathered; rows without a record are skipped.
        const OZApplyVM* application = row->isSelected() ? recordOf(row) : nullptr;
        if (!application)
            continue;
        // One approved record stops the whole withdrawal before anything is sent.
        if (application->approved != 0) {
            showError(u"部分申请已审批，不能撤销，请刷新后重新选择！"_s);
            return;
        }
        // Only positive ids are sent. A row with id 0 passes the first check but adds nothing, so
        // a selection made only of such rows ends at the empty-input error.
        if (application->id > 0)
            input.add(QString::number(application->id));
    }
    if (input.count() == 0) {
        showError(u"请至少选择一个申请的机器！"_s);
        return;
    }
    const ServiceCallOutcome call =
        runServiceCall(m_session, {.method = u"DeleteApplyVM"_s, .input = input, .waitingText = u"提交中..."_s});
    if (!call.errorMessage.trimmed().isEmpty()) {
        writeLog(u"DeleteApplyVM"_s, u"撤销申请失败！错误："_s + call.errorMessage);
        // When the call surely did nothing, the list is left as it is; otherwise the warning is
        // followed by the reload.
        if (!call.mayHaveActed) {
            showError(u"撤销申请失败！"_s);
            return;
        }
        // The list shows what the service now holds.
        showMessageBox(u"警告"_s, u"没有收到服务器的应答，申请可能已经撤销。请在重新载入的列表中查看。"_s,
                       MessageIcon::Warning, MessageButton::Ok);
    }
    // Reached after a success or after a failure that may have acted.
    loadList();
}
