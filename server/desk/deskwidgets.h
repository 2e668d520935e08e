#pragma once
// Widget helpers shared by the desk's record pages and windows.

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStyle>

#include <functional>

class QAction;
class QToolBar;
class QWidget;

namespace bv::server::desk {

// A named action with its caption, hint (tool tip and status-bar text),
// shortcut and picture. Owned by `owner`, which also receives its shortcut.
QAction *makeAction(QWidget *owner, const char *name, const QString &text, const QString &hint,
                    QStyle::StandardPixmap icon, const QKeySequence &key = {});

// A toolbar of flat buttons with the picture above the caption.
QToolBar *makeToolBar(QWidget *parent);

// A bar with a bold caption on the left and buttons bound to the actions
// on the right.
QWidget *makeCaptionBar(const QString &caption, const QList<QAction *> &actions, QWidget *parent);

// Discards the characters typed into the widget it watches (drop-down lists
// in which only a listed entry may be chosen); arrow keys still move.
class KeyEater : public QObject {
public:
    using QObject::QObject;
    static void install(QWidget *w);
protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The save dialog of the export: "Excel文件(*.xls)" (default extension xls)
// or, in a build that can write it, an .xlsx file; an existing file is
// replaced without a further question. Empty when cancelled.
QString chooseExportFile(QWidget *parent);

// Chooses the export file (the dialog above unless replaced, e.g. by tests)
// and writes it with `write`, which returns an error text. Errors are shown
// through the general error box; a file written is told with where it
// went (exportedText()).
using FileChooser = std::function<QString(QWidget *parent)>;
void runExport(QWidget *parent, const FileChooser &chooser, const std::function<QString(const QString &)> &write);
// "导出成功，文件已保存到：" and the file's full path.
QString exportedText(const QString &path);

} // namespace bv::server::desk
