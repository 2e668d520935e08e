/*
 * Lets the desk edit the reminder interval and the quick replies and stores both with one button.
 * The constructor builds the boxes and wires the action to save(); bind() supplies the store and
 * fills the boxes, and until it has run a save does nothing. save() hands the raw texts to
 * saveCallSettings(), which checks them, and emits saved() only after they were stored.
 */
#include "server/desk/callsettingsgroup.h"

#include "common/ui/messages.h"
#include "server/desk/core/callsettings.h"
#include "server/desk/core/deskcore.h"
#include "server/desk/core/settingsactions.h"
#include "server/desk/deskwidgets.h"
#include "server/desk/settingspage.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace bv::server::desk {

CallSettingsGroup::CallSettingsGroup(QWidget *parent) : QGroupBox(QStringLiteral("呼叫处理"), parent)
{
    setObjectName(QStringLiteral("grpCalls"));
    m_edtCallRepeat = new QLineEdit(this);
    m_edtCallRepeat->setObjectName(QStringLiteral("edtCallRepeat"));
    m_edtCallRepeat->setFixedWidth(60);
    // Keeps the box to digits or nothing, but sets no upper limit: 99999 can be typed and is
    // turned down by saveCallSettings() when saving.
    m_edtCallRepeat->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    m_edtCallRepeat->setToolTip(QStringLiteral("未处理的呼叫每隔这么多秒再播报一次，0 表示不重复"));
    m_edtQuickReplies = new QPlainTextEdit(this);
    m_edtQuickReplies->setObjectName(QStringLiteral("edtQuickReplies"));
    m_edtQuickReplies->setToolTip(QStringLiteral("服务台和手机回复顾客时可选的话，每行一条"));
    m_edtQuickReplies->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    m_actCallSave = new QAction(QStringLiteral("保存"), this);
    m_actCallSave->setObjectName(QStringLiteral("actCallSave"));
    m_actCallSave->setStatusTip(QStringLiteral("保存呼叫处理的设置"));
    auto *btn = new QPushButton(this);
    btn->setObjectName(QStringLiteral("btnCallSave"));
    bindToAction(btn, m_actCallSave);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(kKeyCallRepeat + QStringLiteral("："), this), 0, 0);
    grid->addWidget(m_edtCallRepeat, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("0 = 不重复"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("快捷回复（每行一条）："), this), 1, 0, Qt::AlignTop);
    grid->addWidget(m_edtQuickReplies, 1, 1, 1, 2);
    grid->addWidget(btn, 1, 3, Qt::AlignBottom);
    grid->setColumnStretch(2, 1);

    connect(m_actCallSave, &QAction::triggered, this, &CallSettingsGroup::save);
}

void CallSettingsGroup::bind(SysSetStore *store)
{
    // The store is only borrowed, so it must outlive this group or be replaced by another bind().
    // A null store turns save() off and leaves the boxes as they are.
    m_store = store;
    if (!store)
        return;
    guarded([&] {
        m_edtCallRepeat->setText(QString::number(loadCallRepeatSeconds(*store)));
        m_edtQuickReplies->setPlainText(loadQuickReplies(*store).join(QLatin1Char('\n')));
    });
}

void CallSettingsGroup::save()
{
    if (!m_store)
        return;
    QString refusal;
    if (!guarded([&] { refusal = saveCallSettings(*m_store, m_edtCallRepeat->text(), m_edtQuickReplies->toPlainText()); }))
        return;
    // A refusal is a text that failed the checks. The boxes keep what was typed, so it can be
    // corrected and saved again.
    if (!refusal.isEmpty()) {
        bv::common::ui::messages().error(refusal);
        return;
    }
    emit saved();
}

} // namespace bv::server::desk
