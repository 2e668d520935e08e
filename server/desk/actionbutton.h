#pragma once
// A push button that shows and runs a named action: caption, hint and
// enabled state follow the action; a click triggers it.

#include <QAbstractButton>
#include <QAction>

namespace bv::server::desk {

inline QAction *makeAction(QObject *owner, const QString &name, const QString &caption, const QString &hint)
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}

inline void bindButton(QAbstractButton *button, QAction *action)
{
    auto sync = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        button->setEnabled(action->isEnabled());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

} // namespace bv::server::desk
