/*
 * Lists the saved logins' aliases and acts on the one the user picks. Use builds a
 * LoadLoginInfoEvent from the store's record and sends it to the target window, while add, change
 * and delete open a SavedLoginEditor in the matching mode and re-read the list only when the
 * editor reports it completed. Records are looked up in savedLogins() at each action, and a
 * missing store counts as no record. The filter on the list's viewport keeps the selection the
 * user made, which selectedAlias reads.
 */
#include "client/SavedLoginsPanel.h"

#include "ui_SavedLoginsPanel.h"

#include "client/LoadLoginInfoEvent.h"
#include "client/MessageBox.h"
#include "client/SavedLogins.h"
#include "client/UncaughtErrorReport.h"
#include "public/Routines.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QShowEvent>

using namespace Qt::StringLiterals;

SavedLoginsPanel::SavedLoginsPanel(QWidget* target, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::SavedLoginsPanel), m_target(target)
{
    m_ui->setupUi(this);
    // The width is fixed; the height follows the window the panel stands beside.
    setFixedWidth(310);
    QFont rows = m_ui->aliases->font();
    rows.setPixelSize(16);
    m_ui->aliases->setFont(rows);
    m_ui->aliases->setStyleSheet(u"QListWidget::item { height: 22px; }"_s);

    connect(m_ui->btnUse, &QPushButton::clicked, this, guarded([this] { onUseClicked(); }));
    connect(m_ui->btnAdd, &QPushButton::clicked, this, guarded([this] { onAddClicked(); }));
    connect(m_ui->btnChange, &QPushButton::clicked, this, guarded([this] { onChangeClicked(); }));
    connect(m_ui->btnDelete, &QPushButton::clicked, this, guarded([this] { onDeleteClicked(); }));
    // The view signals a double-click only over a row, never over the empty part below the rows.
    m_ui->aliases->viewport()->installEventFilter(this);
    connect(m_ui->aliases, &QListWidget::doubleClicked, this,
            guarded([this](const QModelIndex& index) { onRowDoubleClicked(index); }));
}

SavedLoginsPanel::~SavedLoginsPanel() = default;

void SavedLoginsPanel::setCurrentLoginSource(std::function<ServerLogin()> source)
{
    m_currentLogin = std::move(source);
}

void SavedLoginsPanel::reload()
{
    QStringList aliases;
    if (SavedLogins* store = savedLogins()) // made at start-up; a window made without it lists nothing
        store->aliases(&aliases);
    // Both the selection and the current row are reset, so selectedAlias() stays null until the
    // user picks a row, and use, change and delete first ask for one.
    m_ui->aliases->clear();
    m_ui->aliases->addItems(aliases);
    m_ui->aliases->clearSelection();
    m_ui->aliases->setCurrentRow(-1);
}

void SavedLoginsPanel::reloadReportingErrors()
{
    // reload() raises FileError when the file cannot be read; it runs through runGuarded so that a
    // showing or a finished edit reports the error instead of letting it leave the event handler.
    runGuarded([this] { reload(); });
}

void SavedLoginsPanel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) // shown by the program, not restored by the window system
        reloadReportingErrors();
}

bool SavedLoginsPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A click outside the rows leaves the selection as it is; the view alone would clear it.
    if (watched == m_ui->aliases->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A move counts only while a button is held, so dragging from a row into the empty
            // area is kept from the view too, while a plain hover passes through.
            const bool pressing = type != QEvent::MouseMove || mouse->buttons() != Qt::NoButton;
            if (pressing && !m_ui->aliases->indexAt(mouse->position().toPoint()).isValid()) {
                // A press or double-click still gives the list the focus it would have taken; a
                // move never takes it.
                if (type != QEvent::MouseMove)
                    m_ui->aliases->setFocus(Qt::MouseFocusReason);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString SavedLoginsPanel::selectedAlias() const
{
    const QList<QListWidgetItem*> selected = m_ui->aliases->selectedItems();
    // When more than one row is selected, the first one is used.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

bool SavedLoginsPanel::requireSelection()
{
    if (!selectedAlias().isNull())
        return true;
    showMessageBox(u"错误"_s, u"请选择一个别名！"_s, MessageIcon::Error, MessageButton::Ok);
    return false;
}

void SavedLoginsPanel::use(const QString& alias)
{
    // The alias is looked up again at use time, so an alias gone from the store, or a target
    // window already destroyed, sends nothing.
    const ServerLogin* login = savedLogins() ? savedLogins()->find(alias) : nullptr;
    if (!login || !m_target)
        return;
    LoadLoginInfoEvent event(*login);
    // sendEvent delivers the event before it returns, rather than queuing it.
    QCoreApplication::sendEvent(m_target, &event);
}

void SavedLoginsPanel::onUseClicked()
{
    if (requireSelection())
        use(selectedAlias());
}

void SavedLoginsPanel::onRowDoubleClicked(const QModelIndex& index)
{
    const QListWidgetItem* row = m_ui->aliases->item(index.row());
    // A double-click uses only a row that is also selected; otherwise nothing happens.
    if (row && row->isSelected())
        use(row->text());
}

void SavedLoginsPanel::onAddClicked()
{
    // Add starts from the login window's fields when a source was set, with the alias emptied so
    // that the user names the new entry.
    ServerLogin shown = m_currentLogin ? m_currentLogin() : ServerLogin();
    shown.alias.clear();
    edit(SavedLoginEditor::Mode::Add, shown);
}

void SavedLoginsPanel::onChangeClicked()
{
    if (!requireSelection())
        return;
    // find() gives null when the alias has left the store since the list was read; then no editor
    // opens.
    if (const ServerLogin* login = savedLogins() ? savedLogins()->find(selectedAlias()) : nullptr)
        edit(SavedLoginEditor::Mode::Change, *login);
}

void SavedLoginsPanel::onDeleteClicked()
{
    if (!requireSelection())
        return;
    if (const ServerLogin* login = savedLogins() ? savedLogins()->find(selectedAlias()) : nullptr)
        edit(SavedLoginEditor::Mode::Delete, *login);
}

void SavedLoginsPanel::edit(SavedLoginEditor::Mode mode, const ServerLogin& shown)
{
    SavedLoginEditor editor(mode, shown, this);
    // The editor runs modally and exec() returns when it closes; a cancelled editor leaves the
    // list and its selection as they were.
    editor.exec();
    if (editor.isCompleted())
        reloadReportingErrors();
}
