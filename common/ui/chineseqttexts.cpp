/*
 * Supplies Chinese texts for the standard buttons, edit menus and file kinds that Qt itself shows.
 * applyChineseQtTexts() installs up to two translators on the application: Qt's own catalogue,
 * when one can be loaded, and then the table here. A text is looked up in the table first; what
 * the table lacks falls through to the catalogue and at last to Qt's source text.
 */
#include "common/ui/chineseqttexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>

#include <cstring>

namespace bv::common::ui {

namespace {

struct Text {
    const char *context;
    const char *source;
    const char *chinese;
};

// Contexts and source texts as Qt 6 asks for them.
constexpr Text kTexts[] = {
    {"QPlatformTheme", "OK", "确定"},
    {"QPlatformTheme", "Save", "保存"},
    {"QPlatformTheme", "Save All", "全部保存"},
    {"QPlatformTheme", "Open", "打开"},
    {"QPlatformTheme", "&Yes", "是(&Y)"},
    {"QPlatformTheme", "Yes to &All", "全部是(&A)"},
    {"QPlatformTheme", "&No", "否(&N)"},
    {"QPlatformTheme", "N&o to All", "全部否(&O)"},
    {"QPlatformTheme", "Abort", "中止"},
    {"QPlatformTheme", "Retry", "重试"},
    {"QPlatformTheme", "Ignore", "忽略"},
    {"QPlatformTheme", "Close", "关闭"},
    {"QPlatformTheme", "Cancel", "取消"},
    {"QPlatformTheme", "Discard", "放弃"},
    {"QPlatformTheme", "Help", "帮助"},
    {"QPlatformTheme", "Apply", "应用"},
    {"QPlatformTheme", "Reset", "重置"},
    {"QPlatformTheme", "Restore Defaults", "恢复默认值"},
    {"QLineEdit", "&Undo", "撤销(&U)"},
    {"QLineEdit", "&Redo", "重做(&R)"},
    {"QLineEdit", "Cu&t", "剪切(&T)"},
    {"QLineEdit", "&Copy", "复制(&C)"},
    {"QLineEdit", "&Paste", "粘贴(&P)"},
    {"QLineEdit", "Delete", "删除"},
    {"QLineEdit", "Select All", "全选"},
    {"QWidgetTextControl", "&Undo", "撤销(&U)"},
    {"QWidgetTextControl", "&Redo", "重做(&R)"},
    {"QWidgetTextControl", "Cu&t", "剪切(&T)"},
    {"QWidgetTextControl", "&Copy", "复制(&C)"},
    {"QWidgetTextControl", "Copy &Link Location", "复制链接地址(&L)"},
    {"QWidgetTextControl", "&Paste", "粘贴(&P)"},
    {"QWidgetTextControl", "Delete", "删除"},
    {"QWidgetTextControl", "Select All", "全选"},
    // The kinds in the file dialogs' lists (Qt's catalogue of this version
    // still has them under Qt 5's name of the class).
    {"QAbstractFileIconProvider", "Folder", "文件夹"},
    {"QAbstractFileIconProvider", "File Folder", "文件夹"},
    {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "File", "文件"},
    {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
};

} // namespace

// A linear search by exact context and source text, mnemonic marks included: "&Copy" is found
// under QLineEdit, "Copy" is not. The disambiguation and the number are ignored.
QString ChineseQtTexts::translate(const char *context, const char *sourceText, const char *, int) const
{
    if (!context || !sourceText)
        return QString();
    for (const Text &t : kTexts)
        if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0)
            return QString::fromUtf8(t.chinese);
    return QString();   // Qt keeps its own text
}

namespace {
QString g_catalogue;
} // namespace

// Needs the application object to exist, for its folder and as the translators' parent. Later
// calls return at once, so nothing is installed twice.
void applyChineseQtTexts()
{
    static ChineseQtTexts *texts = nullptr;
    if (texts)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    const QString name = QStringLiteral("qtbase_zh_CN");
    auto *qt = new QTranslator(app);
    // The folder beside the program is tried before Qt's own; the first catalogue that loads ends
    // the search, and its stored path marks the success.
    for (const QString &dir : {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (qt->load(name, dir)) {
            g_catalogue = qt->filePath();
            QCoreApplication::installTranslator(qt);
            break;
        }
    }
    // An empty path means neither folder gave a catalogue, so this translator was not installed
    // and can go.
    if (g_catalogue.isEmpty())
        delete qt;
    // Installed last, so asked first: its texts win where both have one.
    texts = new ChineseQtTexts(app);
    QCoreApplication::installTranslator(texts);
}

// Empty before applyChineseQtTexts() has run, and after it when no catalogue was loaded.
QString qtChineseCatalogue() { return g_catalogue; }

} // namespace bv::common::ui
