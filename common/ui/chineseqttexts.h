#pragma once
// Qt's own texts that desk staff and customers meet, in Chinese: the buttons of the
// message boxes (Yes and No of every question) and the edit boxes'
// context menu. No translation files ship with the program; the handful of
// texts is kept here.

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

// Installs one ChineseQtTexts for the application (once).
void applyChineseQtTexts();

} // namespace bv::common::ui
