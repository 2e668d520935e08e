#pragma once
// The texts of a modal file dialog a page opens, for checking that the desk
// reads them in Chinese.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Triggers an action that opens a modal file dialog; the dialog's title,
// button texts and label texts are noted and the dialog cancelled.
inline QStringList textsOfDialogOpenedBy(QAction *action)
{
    QStringList texts;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        texts << d->windowTitle();
        for (const QPushButton *b : d->findChildren<QPushButton *>())
            if (b->isVisible())
                texts << b->text();
        for (const QLabel *l : d->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        d->reject();
    });
    poll.start();
    action->trigger(); // returns once the dialog is closed
    return texts;
}

