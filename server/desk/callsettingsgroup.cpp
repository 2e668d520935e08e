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
    edtCallRepeat = new QLineEdit(this);
    edtCallRepeat->setObjectName(QStringLiteral("edtCallRepeat"));
    edtCallRepeat->setFixedWidth(60);
    edtCallRepeat->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    edtCallRepeat->setToolTip(QStringLiteral("未处理的呼叫每隔这么多秒再播报一次，0 表示不重复"));
    edtQuickReplies = new QPlainTextEdit(this);
    edtQuickReplies->setObjectName(QStringLiteral("edtQuickReplies"));
    edtQuickReplies->setToolTip(QStringLiteral("服务台和手机回复顾客时可选的话，每行一条"));
    edtQuickReplies->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    actCallSave = new QAction(QStringLiteral("保存"), this);
    actCallSave->setObjectName(QStringLiteral("actCallSave"));
    actCallSave->setStatusTip(QStringLiteral("保存呼叫处理的设置"));
    auto *btn = new QPushButton(this);
    btn->setObjectName(QStringLiteral("btnCallSave"));
    bindToAction(btn, actCallSave);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(kKeyCallRepeat + QStringLiteral("："), this), 0, 0);
    grid->addWidget(edtCallRepeat, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("0 = 不重复"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("快捷回复（每行一条）："), this), 1, 0, Qt::AlignTop);
    grid->addWidget(edtQuickReplies, 1, 1, 1, 2);
    grid->addWidget(btn, 1, 3, Qt::AlignBottom);
    grid->setColumnStretch(2, 1);

    connect(actCallSave, &QAction::triggered, this, &CallSettingsGroup::save);
}

void CallSettingsGroup::bind(SysSetStore *store)
{
    m_store = store;
    if (!store)
        return;
    guarded([&] {
        edtCallRepeat->setText(QString::number(loadCallRepeatSeconds(*store)));
        edtQuickReplies->setPlainText(loadQuickReplies(*store).join(QLatin1Char('\n')));
    });
}

void CallSettingsGroup::save()
{
    if (!m_store)
        return;
    QString refusal;
    if (!guarded([&] { refusal = saveCallSettings(*m_store, edtCallRepeat->text(), edtQuickReplies->toPlainText()); }))
        return;
    if (!refusal.isEmpty()) {
        bv::common::ui::messages().error(refusal);
        return;
    }
    emit saved();
}

} // namespace bv::server::desk
