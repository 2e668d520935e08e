/*
 * Shows the timed announcements as a grid with editors and buttons, and hands the user's changes
 * to TimingAnnouncements, which holds the rules. An edit goes through runGuarded to a setter
 * there; signals from the rules object and its data set lead back to showRow, which refills the
 * editors and ends in updateControls. Refusals arrive by the refused signal and database errors as
 * exceptions, and both end in a message box. The page keeps only a pointer to the rules object, so
 * that object must outlive it.
 */
#include "server/desk/timingpage.h"

#include "common/ui/messages.h"
#include "server/data/datasetmodel.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/actionbutton.h"
#include "server/desk/opendialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bv::server::desk {

using bv::server::data::DataSet;

TimingPage::TimingPage(TimingAnnouncements &timing, const QString &homeDir, QWidget *parent)
    : QWidget(parent),
      m_timing(&timing),
      m_home(homeDir),
      m_chooseFile([](QWidget *p, const QString &dir, const QString &filter) {
          // value(0) turns an empty list into an empty path, which chooseEntryFile takes as a
          // cancelled dialog.
          return openFilesDialog(p, dialogTitle(), dir, filter, false).value(0);
      })
{
    setObjectName(QStringLiteral("pnlTiming"));
    DataSet &tTiming = timing.dataSet();

    m_actTAdd = makeAction(this, QStringLiteral("actTAdd"), QStringLiteral("添加"), QStringLiteral("添加定时播放的内容"));
    m_actTDelete = makeAction(this, QStringLiteral("actTDelete"), QStringLiteral("删除"), QStringLiteral("删除所选定时播放的内容"));
    m_actTSave = makeAction(this, QStringLiteral("actTSave"), QStringLiteral("保存"), QStringLiteral("保存添加或修改的内容"));
    m_actTSelect = makeAction(this, QStringLiteral("actTSelect"), QStringLiteral("…"), QStringLiteral("选择播放的声音文件"));
    m_actTPlay = makeAction(this, QStringLiteral("actTPlay"), QStringLiteral("播放"), QStringLiteral("即时播放所选内容"));
    connect(m_actTAdd, &QAction::triggered, this, [this] { runGuarded([this] { m_timing->addEntry(); }); });
    connect(m_actTDelete, &QAction::triggered, this, [this] {
        // canDelete comes first, so the question is not asked when there is nothing that may be
        // deleted. Any answer but yes leaves the row alone.
        if (!m_timing->canDelete() || !bv::common::ui::messages().question(QStringLiteral("是否确认删除所选记录")))
            return;
        runGuarded([this] { m_timing->deleteEntry(); });
    });
    connect(m_actTSave, &QAction::triggered, this, [this] { runGuarded([this] { m_timing->saveEntry(); }); });
    connect(m_actTSelect, &QAction::triggered, this, &TimingPage::chooseEntryFile);
    connect(m_actTPlay, &QAction::triggered, this, [this] { m_timing->playEntry(); });

    auto *heading = new QLabel(QStringLiteral("定时播音内容："), this);
    heading->setObjectName(QStringLiteral("labTiming"));

    m_dbedtTName = new QLineEdit(this);
    m_dbedtTName->setObjectName(QStringLiteral("dbedtTName"));
    m_dbedtTName->setMaxLength(50);
    m_dbcbxHour = new QComboBox(this);
    m_dbcbxHour->setObjectName(QStringLiteral("dbcbxHour"));
    // showRow finds the stored hour by its text, so hour() has to return one of these strings
    // exactly. The same holds for the minutes below.
    m_dbcbxHour->addItems(TimingAnnouncements::hours());
    m_dbcbxMinute = new QComboBox(this);
    m_dbcbxMinute->setObjectName(QStringLiteral("dbcbxMinute"));
    m_dbcbxMinute->addItems(TimingAnnouncements::minutes());
    m_dbedtTFile = new QLineEdit(this);
    m_dbedtTFile->setObjectName(QStringLiteral("dbedtTFile"));
    m_dbedtTFile->setReadOnly(true); // set only through the file dialog

    auto button = [this](QAction *a) {
        auto *b = new QPushButton(this);
        // Swaps the prefix "act" for "btn": actTAdd gives btnTAdd. An action handed to this helper
        // therefore needs a three-letter prefix in its name.
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        bindButton(b, a);
        return b;
    };

    auto *editors = new QGridLayout;
    editors->addWidget(new QLabel(QStringLiteral("播音名称："), this), 0, 0, Qt::AlignRight);
    editors->addWidget(m_dbedtTName, 0, 1, 1, 3);
    editors->addWidget(new QLabel(QStringLiteral("播放时间："), this), 0, 4, Qt::AlignRight);
    auto *time = new QHBoxLayout;
    time->addWidget(m_dbcbxHour);
    time->addWidget(new QLabel(QStringLiteral("："), this));
    time->addWidget(m_dbcbxMinute);
    time->addStretch();
    editors->addLayout(time, 0, 5);
    editors->addWidget(new QLabel(QStringLiteral("声音文件："), this), 1, 0, Qt::AlignRight);
    auto *file = new QHBoxLayout;
    file->addWidget(m_dbedtTFile, 1);
    auto *btnSelect = button(m_actTSelect);
    btnSelect->setFixedWidth(28);
    file->addWidget(btnSelect);
    file->addWidget(button(m_actTPlay));
    // Row 1, columns 1 to 5: the file box and its two buttons run under the name, the time label
    // and the time boxes of row 0.
    editors->addLayout(file, 1, 1, 1, 5);
    editors->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button(m_actTAdd));
    buttons->addWidget(button(m_actTDelete));
    buttons->addWidget(button(m_actTSave));

    m_dbgTiming = new bv::server::desk::RecordGrid(this);
    m_dbgTiming->setObjectName(QStringLiteral("dbgTiming"));
    m_model = new bv::server::data::DataSetModel(tTiming, this);
    m_model->addColumn(QStringLiteral("TNAME"), QStringLiteral("播音名称"));
    m_model->addColumn(QStringLiteral("TTIME"), QStringLiteral("播放时间"));
    m_model->addColumn(QStringLiteral("TSOUND"), QStringLiteral("声音文件"));
    // The grid puts its number column first, so model columns 0, 1 and 2 become grid columns 1, 2
    // and 3. The widths below count in grid columns: 180 is the name, 80 the time, 420 the sound
    // file.
    m_dbgTiming->setModel(m_model, {bv::server::desk::RecordGrid::kNumberColumn, 0, 1, 2});
    m_dbgTiming->setColumnWidth(1, 180);
    m_dbgTiming->setColumnWidth(2, 80);
    m_dbgTiming->setColumnWidth(3, 420);
    m_dbgTiming->setFooterCount(3);
    m_model->setDraft(&m_timing->draft());
    // The probe holds a reference to the data set and a pointer to the draft, so it reads their
    // present state at each call. Both must stay at the same address for as long as the grid can
    // call it.
    m_dbgTiming->setInsertingProbe([&tTiming, draft = &m_timing->draft()] {
        return std::make_pair(draft->isAdding(), tTiming.recordCount());
    });
    // Grid and model tell each other about the current row. The exchange comes to rest only if a
    // setter stays quiet when the row is already the current one.
    connect(m_dbgTiming, &bv::server::desk::RecordGrid::currentRowChanged, m_model, &bv::server::data::DataSetModel::setCurrentRow);
    connect(m_model, &bv::server::data::DataSetModel::currentRowChanged, m_dbgTiming, &bv::server::desk::RecordGrid::setCurrentRow);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(editors);
    layout->addLayout(buttons);
    layout->addWidget(m_dbgTiming, 1);

    // Editors write to the current row (a change while browsing starts
    // changing it); the row's changes come back to the editors.
    connect(m_dbedtTName, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_showing)
            runGuarded([this, text] { m_timing->setName(text); });
    });
    connect(m_dbcbxHour, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!m_showing)
            runGuarded([this, text] { m_timing->setHour(text); });
    });
    connect(m_dbcbxMinute, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!m_showing)
            runGuarded([this, text] { m_timing->setMinute(text); });
    });
    // Whatever can change the shown row or its values runs showRow, while a mere change of state
    // needs only updateControls. With the page as receiver, Qt drops these connections when the
    // page is destroyed, though the rules object lives on.
    connect(m_timing, &TimingAnnouncements::rowChanged, this, &TimingPage::showRow);
    connect(m_timing, &TimingAnnouncements::refused, this,
            [](const QString &text) { bv::common::ui::messages().error(text); });
    connect(&tTiming, &DataSet::contentsReset, this, &TimingPage::showRow);
    connect(&tTiming, &DataSet::afterScroll, this, &TimingPage::showRow);
    connect(&tTiming, &DataSet::stateChanged, this, &TimingPage::updateControls);
    connect(&tTiming, &DataSet::afterOpen, this, &TimingPage::showRow);
    connect(&tTiming, &DataSet::afterClose, this, &TimingPage::showRow);
    // Fills the page for a data set that was already open before the signals were connected. It
    // must come last, since it touches the editors, the actions and the grid.
    showRow();
}

TimingPage::~TimingPage() = default;

// Runs a change to the data set and reports a DbError to the user instead of letting it leave the
// slot. The controls are refreshed after success and after a DbError alike, since a failed action
// may still have changed the state. Other exceptions pass through and skip the refresh.
void TimingPage::runGuarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const bv::server::data::DbError &e) {
        bv::common::ui::messages().error(e.deskText());
    }
    updateControls();
}

// Copies the current row into the editors. m_showing is set meanwhile, so that the editor slots do
// not write the same values back to the row.
void TimingPage::showRow()
{
    m_showing = true;
    const QString name = m_timing->name();
    // setText moves the cursor to the end of the box. Skipping it for equal text lets the user go
    // on typing in the middle of a name while each keystroke comes back here through rowChanged.
    if (m_dbedtTName->text() != name)
        m_dbedtTName->setText(name);
    // findText gives -1 for a text not in the list, and index -1 leaves the box blank, so a row
    // without a valid time shows no time.
    m_dbcbxHour->setCurrentIndex(m_dbcbxHour->findText(m_timing->hour()));
    m_dbcbxMinute->setCurrentIndex(m_dbcbxMinute->findText(m_timing->minute()));
    m_dbedtTFile->setText(m_timing->soundFile());
    m_showing = false;
    updateControls();
}

// Asks the rules object afresh for each control and keeps no state of its own, so it can be called
// at any time and any number of times.
void TimingPage::updateControls()
{
    m_actTAdd->setEnabled(m_timing->canAdd());
    m_actTSave->setEnabled(m_timing->canSave());
    m_actTDelete->setEnabled(m_timing->canDelete());
    const bool readOnly = m_timing->editorsReadOnly();
    m_actTSelect->setEnabled(!readOnly);
    // The name box becomes read-only rather than disabled, so its text can still be selected and
    // copied. A combo box has no such mode and is disabled.
    m_dbedtTName->setReadOnly(readOnly);
    m_dbcbxHour->setEnabled(!readOnly);
    m_dbcbxMinute->setEnabled(!readOnly);
    // The grid is disabled while a new entry is being added.
    m_dbgTiming->setEnabled(!m_timing->adding());
}

void TimingPage::chooseEntryFile()
{
    // Checked again here, ahead of the dialog, so that no file is asked for that the row could not
    // take.
    if (m_timing->editorsReadOnly())
        return;
    const QString path = m_chooseFile(this, TimingAnnouncements::soundFolder(m_home), fileFilter());
    if (path.isEmpty())
        return; // cancelled: nothing changes
    // The path goes to the rules object and not to the box; the box shows it once showRow runs for
    // the changed row.
    runGuarded([this, path] { m_timing->setEntryFile(path); });
}

} // namespace bv::server::desk
