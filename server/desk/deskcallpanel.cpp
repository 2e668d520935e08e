/*
 * Builds the panel's two groups and ties their buttons, through actions, to the one DeskCalls
 * object. A page button's action hands its fixed kind to announcePage; the play button's action
 * hands over the text of the reminder box and shows an error box when that is refused. The widgets
 * are children of the panel or of its groups, so Qt deletes them with it.
 */
#include "server/desk/deskcallpanel.h"

#include "common/ui/messages.h"
#include "server/desk/actionbutton.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bv::server::desk {

namespace {

// A row's position is its only link to the announcement it plays: the constructor pairs row i with
// kind i, so reordering one list alone would make buttons play the wrong call.
struct DeskPageButton {
    const char *action;  // actPZG ...
    QString caption;
    QString hint;
};
// In the order of voice::kDeskPageKinds.
const DeskPageButton kPageButtons[] = {
    {"actPZG", QStringLiteral("请主管到服务台"), QStringLiteral("播放“请主管到服务台”语音")},
    {"actPWG", QStringLiteral("请网管到服务台"), QStringLiteral("播放“请网管到服务台”语音")},
    {"actPFWY", QStringLiteral("请服务员到服务台"), QStringLiteral("播放“请服务员到服务台”语音")},
    {"actPQJG", QStringLiteral("请清洁工到服务台"), QStringLiteral("播放“请清洁工到服务台”语音")},
};

} // namespace

DeskCallPanel::DeskCallPanel(bv::server::voice::Announcer &announcer, QWidget *parent)
    : QWidget(parent), m_calls(announcer)
{
    setObjectName(QStringLiteral("pnlDeskCall"));

    m_grpDeskCall = new QGroupBox(QStringLiteral("服务台呼叫"), this);
    m_grpDeskCall->setObjectName(QStringLiteral("grpDeskCall"));
    auto *pages = new QGridLayout(m_grpDeskCall);
    // The 4 must agree with the table, the kinds and the two member arrays; another button means
    // extending them all.
    for (int i = 0; i < 4; ++i) {
        const DeskPageButton &p = kPageButtons[i];
        const QString kind = voice::kDeskPageKinds.at(i);
        QAction *a = makeAction(this, QString::fromLatin1(p.action), p.caption, p.hint);
        // kind is copied into the lambda because the local ends with this pass, while the action
        // can fire much later.
        connect(a, &QAction::triggered, this, [this, kind] { m_calls.announcePage(kind); });
        auto *b = new QPushButton(m_grpDeskCall);
        // mid(3) drops "act", so actPZG gives btnPZG.
        b->setObjectName(QStringLiteral("btn") + QString::fromLatin1(p.action).mid(3));
        bindButton(b, a);
        // Fills two columns row by row: button 2 lands in row 1, column 0.
        pages->addWidget(b, i / 2, i % 2);
        m_pageActions[i] = a;
        m_pageButtons[i] = b;
    }

    m_grpEmpty = new QGroupBox(QStringLiteral("空机提醒"), this);
    m_grpEmpty->setObjectName(QStringLiteral("grpEmpty"));
    auto *empty = new QVBoxLayout(m_grpEmpty);
    auto *line = new QHBoxLayout;
    m_edtEmptyHost = new QLineEdit(m_grpEmpty);
    m_edtEmptyHost->setObjectName(QStringLiteral("edtEmptyHost"));
    m_actEmpty = makeAction(this, QStringLiteral("actEmpty"), QStringLiteral("播放"), QStringLiteral("播放指定空机的语音"));
    connect(m_actEmpty, &QAction::triggered, this, &DeskCallPanel::actEmptyExecute);
    m_btnEmpty = new QPushButton(m_grpEmpty);
    m_btnEmpty->setObjectName(QStringLiteral("btnEmpty"));
    bindButton(m_btnEmpty, m_actEmpty);
    line->addWidget(m_edtEmptyHost, 1);
    line->addWidget(m_btnEmpty);
    empty->addLayout(line);
    auto *note = new QLabel(QStringLiteral("注：请用|进行分隔，例如：A001|A002"), m_grpEmpty);
    note->setObjectName(QStringLiteral("labEmptyNote"));
    empty->addWidget(note);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grpDeskCall);
    // Only the reminder group has a stretch factor, so it takes the spare width, and within it the
    // text box does.
    layout->addWidget(m_grpEmpty, 1);
}

// The text goes on untrimmed and unsplit, so the "|" separators are left to m_calls; a false
// result is shown to the desk as empty content.
void DeskCallPanel::actEmptyExecute()
{
    // The text as typed; the box keeps it.
    if (!m_calls.announceEmptyMachines(m_edtEmptyHost->text()))
        bv::common::ui::messages().error(QStringLiteral("空机提醒的内容不能为空！"));
}

} // namespace bv::server::desk
