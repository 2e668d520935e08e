#pragma once
// Qt's own texts that desk staff and customers meet, in Chinese. Qt's own
// catalogue (qtbase_zh_CN.qm: the file, colour and print dialogs, every
// standard button) is loaded from a "translations" folder beside the
// program (the Windows build ships it there) or else from where this Qt
// keeps its translations (Debian's qt6-translations-l10n). Over it, a
// handful of texts kept here (the message boxes' buttons, the edit boxes'
// context menu) stays Chinese even where no catalogue is found.

#include <QTranslator>

namespace bv::common::ui {

class ChineseQtTexts : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs Qt's catalogue, when found, and one ChineseQtTexts for the
// application (once).
void applyChineseQtTexts();
// Where Qt's Chinese catalogue was loaded from; empty when none was found.
QString qtChineseCatalogue();

} // namespace bv::common::ui
