/*
 * Builds the actions, bars and key filter that the desk's windows share, and takes an export from
 * the choice of a file to the message about its outcome. Actions come first: makeToolBar() returns
 * an empty bar for the caller to fill, while makeCaptionBar() makes its buttons from finished
 * actions. runExport() obtains a path, hands it to the caller's writer and judges success by the
 * returned text alone. Nothing is remembered between calls.
 */
#include "server/desk/deskwidgets.h"

#include "common/ui/messages.h"
#include "server/export/workbookwriter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace bv::server::desk {

using namespace bv::server::exporting;

QAction *makeAction(QWidget *owner, const char *name, const QString &text, const QString &hint,
                    QStyle::StandardPixmap icon, const QKeySequence &key)
{
    auto *a = new QAction(owner->style()->standardIcon(icon), text, owner);
    a->setObjectName(QString::fromLatin1(name));
    // Without a hint the tool tip falls back to the caption, while the status tip stays empty.
    a->setToolTip(hint.isEmpty() ? text : hint);
    a->setStatusTip(hint);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // Qt only delivers a shortcut for an action that belongs to a widget, so this makes the key
    // work even if no bar shows the action.
    owner->addAction(a);
    return a;
}

QToolBar *makeToolBar(QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    return bar;
}

QWidget *makeCaptionBar(const QString &caption, const QList<QAction *> &actions, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    auto *lay = new QHBoxLayout(bar);
    lay->setContentsMargins(4, 2, 4, 2);
    auto *label = new QLabel(caption, bar);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    lay->addWidget(label);
    lay->addStretch(1);
    for (QAction *a : actions) {
        auto *b = new QToolButton(bar);
        // The button follows the action's text, icon and enabled state from here on, so callers
        // only ever switch the action.
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        // Swaps a three-letter prefix for "btn": "actSave" gives "btnSave". A name without such a
        // prefix would lose its first three letters.
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        lay->addWidget(b);
    }
    return bar;
}

void KeyEater::install(QWidget *w)
{
    // The filter is a child of the widget it watches, so it is deleted together with it.
    w->installEventFilter(new KeyEater(w));
}

bool KeyEater::eventFilter(QObject *watched, QEvent *event)
{
    // Typed characters are dropped; arrows, Enter and Esc keep working.
    if (event->type() == QEvent::KeyPress) {
        // Arrow keys carry no text, and Enter, Esc and Backspace carry control characters, so all
        // of these pass. A letter, a digit or a space is printable and stops here.
        const QString t = static_cast<QKeyEvent *>(event)->text();
        if (!t.isEmpty() && t.at(0).isPrint())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

QString chooseExportFile(QWidget *parent)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(exportNameFilters()); // .xlsx only where this build writes it
    dlg.setDefaultSuffix(QStringLiteral("xls"));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Keeps the added extension in step with the chosen filter: "goods" typed under an xlsx filter
    // becomes "goods.xlsx".
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString &filter) {
        dlg.setDefaultSuffix(filter.contains(QLatin1String("xlsx")) ? QStringLiteral("xlsx") : QStringLiteral("xls"));
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

void runExport(QWidget *parent, const FileChooser &chooser, const std::function<QString(const QString &)> &write)
{
    // An empty chooser means the standard dialog, and an empty path means cancelled, which ends
    // without a message.
    const QString path = chooser ? chooser(parent) : chooseExportFile(parent);
    if (path.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString error = write(path);
    // The normal cursor must be back before either message box opens, or the user would face it
    // under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty())
        bv::common::ui::messages().error(error);
    else
        bv::common::ui::messages().info(exportedText(path));
}

QString exportedText(const QString &path)
{
    return QStringLiteral("导出成功，文件已保存到：\n%1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

} // namespace bv::server::desk
