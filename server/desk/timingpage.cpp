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
          return openFilesDialog(p, dialogTitle(), dir, filter, false).value(0);
      })
{
    setObjectName(QStringLiteral("pnlTiming"));
    DataSet &tTiming = timing.dataSet();

    actTAdd = makeAction(this, QStringLiteral("actTAdd"), QStringLiteral("添加"), QStringLiteral("添加定时播放的内容"));
    actTDelete = makeAction(this, QStringLiteral("actTDelete"), QStringLiteral("删除"), QStringLiteral("删除所选定时播放的内容"));
    actTSave = makeAction(this, QStringLiteral("actTSave"), QStringLiteral("保存"), QStringLiteral("保存添加或修改的内容"));
    actTSelect = makeAction(this, QStringLiteral("actTSelect"), QStringLiteral("…"), QStringLiteral("选择播放的声音文件"));
    actTPlay = makeAction(this, QStringLiteral("actTPlay"), QStringLiteral("播放"), QStringLiteral("即时播放所选内容"));
    connect(actTAdd, &QAction::triggered, this, [this] { runGuarded([this] { m_timing->addEntry(); }); });
    connect(actTDelete, &QAction::triggered, this, [this] {
        if (!m_timing->canDelete() || !bv::common::ui::messages().question(QStringLiteral("是否确认删除所选记录")))
            return;
        runGuarded([this] { m_timing->deleteEntry(); });
    });
    connect(actTSave, &QAction::triggered, this, [this] { runGuarded([this] { m_timing->saveEntry(); }); });
    connect(actTSelect, &QAction::triggered, this, &TimingPage::chooseEntryFile);
    connect(actTPlay, &QAction::triggered, this, [this] { m_timing->playEntry(); });

    auto *heading = new QLabel(QStringLiteral("定时播音内容："), this);
    heading->setObjectName(QStringLiteral("labTiming"));

    dbedtTName = new QLineEdit(this);
    dbedtTName->setObjectName(QStringLiteral("dbedtTName"));
    dbedtTName->setMaxLength(50);
    dbcbxHour = new QComboBox(this);
    dbcbxHour->setObjectName(QStringLiteral("dbcbxHour"));
    dbcbxHour->addItems(TimingAnnouncements::hours());
    dbcbxMinute = new QComboBox(this);
    dbcbxMinute->setObjectName(QStringLiteral("dbcbxMinute"));
    dbcbxMinute->addItems(TimingAnnouncements::minutes());
    dbedtTFile = new QLineEdit(this);
    dbedtTFile->setObjectName(QStringLiteral("dbedtTFile"));
    dbedtTFile->setReadOnly(true); // set only through the file dialog

    auto button = [this](QAction *a) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        bindButton(b, a);
        return b;
    };

    auto *editors = new QGridLayout;
    editors->addWidget(new QLabel(QStringLiteral("播音名称："), this), 0, 0, Qt::AlignRight);
    editors->addWidget(dbedtTName, 0, 1, 1, 3);
    editors->addWidget(new QLabel(QStringLiteral("播放时间："), this), 0, 4, Qt::AlignRight);
    auto *time = new QHBoxLayout;
    time->addWidget(dbcbxHour);
    time->addWidget(new QLabel(QStringLiteral("："), this));
    time->addWidget(dbcbxMinute);
    time->addStretch();
    editors->addLayout(time, 0, 5);
    editors->addWidget(new QLabel(QStringLiteral("声音文件："), this), 1, 0, Qt::AlignRight);
    auto *file = new QHBoxLayout;
    file->addWidget(dbedtTFile, 1);
    auto *btnSelect = button(actTSelect);
    btnSelect->setFixedWidth(28);
    file->addWidget(btnSelect);
    file->addWidget(button(actTPlay));
    editors->addLayout(file, 1, 1, 1, 5);
    editors->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button(actTAdd));
    buttons->addWidget(button(actTDelete));
    buttons->addWidget(button(actTSave));

    dbgTiming = new bv::server::desk::RecordGrid(this);
    dbgTiming->setObjectName(QStringLiteral("dbgTiming"));
    m_model = new bv::server::data::DataSetModel(tTiming, this);
    m_model->addColumn(QStringLiteral("TNAME"), QStringLiteral("播音名称"));
    m_model->addColumn(QStringLiteral("TTIME"), QStringLiteral("播放时间"));
    m_model->addColumn(QStringLiteral("TSOUND"), QStringLiteral("声音文件"));
    dbgTiming->setModel(m_model, {bv::server::desk::RecordGrid::kNumberColumn, 0, 1, 2});
    dbgTiming->setColumnWidth(1, 180);
    dbgTiming->setColumnWidth(2, 80);
    dbgTiming->setColumnWidth(3, 420);
    dbgTiming->setFooterCount(3);
    m_model->setDraft(&m_timing->draft());
    dbgTiming->setInsertingProbe([&tTiming, draft = &m_timing->draft()] {
        return std::make_pair(draft->isAdding(), tTiming.recordCount());
    });
    connect(dbgTiming, &bv::server::desk::RecordGrid::currentRowChanged, m_model, &bv::server::data::DataSetModel::setCurrentRow);
    connect(m_model, &bv::server::data::DataSetModel::currentRowChanged, dbgTiming, &bv::server::desk::RecordGrid::setCurrentRow);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(editors);
    layout->addLayout(buttons);
    layout->addWidget(dbgTiming, 1);

    // Editors write to the current row (a change while browsing starts
    // changing it); the row's changes come back to the editors.
    connect(dbedtTName, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_showing)
            runGuarded([this, text] { m_timing->setName(text); });
    });
    connect(dbcbxHour, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!m_showing)
            runGuarded([this, text] { m_timing->setHour(text); });
    });
    connect(dbcbxMinute, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!m_showing)
            runGuarded([this, text] { m_timing->setMinute(text); });
    });
    connect(m_timing, &TimingAnnouncements::rowChanged, this, &TimingPage::showRow);
    connect(m_timing, &TimingAnnouncements::refused, this,
            [](const QString &text) { bv::common::ui::messages().error(text); });
    connect(&tTiming, &DataSet::contentsReset, this, &TimingPage::showRow);
    connect(&tTiming, &DataSet::afterScroll, this, &TimingPage::showRow);
    connect(&tTiming, &DataSet::stateChanged, this, &TimingPage::updateControls);
    connect(&tTiming, &DataSet::afterOpen, this, &TimingPage::showRow);
    connect(&tTiming, &DataSet::afterClose, this, &TimingPage::showRow);
    showRow();
}

TimingPage::~TimingPage() = default;

void TimingPage::runGuarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const bv::server::data::DbError &e) {
        bv::common::ui::messages().error(e.deskText());
    }
    updateControls();
}

void TimingPage::showRow()
{
    m_showing = true;
    const QString name = m_timing->name();
    if (dbedtTName->text() != name)
        dbedtTName->setText(name);
    dbcbxHour->setCurrentIndex(dbcbxHour->findText(m_timing->hour()));
    dbcbxMinute->setCurrentIndex(dbcbxMinute->findText(m_timing->minute()));
    dbedtTFile->setText(m_timing->soundFile());
    m_showing = false;
    updateControls();
}

void TimingPage::updateControls()
{
    actTAdd->setEnabled(m_timing->canAdd());
    actTSave->setEnabled(m_timing->canSave());
    actTDelete->setEnabled(m_timing->canDelete());
    const bool readOnly = m_timing->editorsReadOnly();
    actTSelect->setEnabled(!readOnly);
    dbedtTName->setReadOnly(readOnly);
    dbcbxHour->setEnabled(!readOnly);
    dbcbxMinute->setEnabled(!readOnly);
    // The grid is disabled while a new entry is being added.
    dbgTiming->setEnabled(!m_timing->adding());
}

void TimingPage::chooseEntryFile()
{
    if (m_timing->editorsReadOnly())
        return;
    const QString path = m_chooseFile(this, TimingAnnouncements::soundFolder(m_home), fileFilter());
    if (path.isEmpty())
        return; // cancelled: nothing changes
    runGuarded([this, path] { m_timing->setEntryFile(path); });
}

} // namespace bv::server::desk
