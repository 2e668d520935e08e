/*
 * Shows notices and questions as modal QMessageBox dialogs over m_parent, holding the caller until
 * the box closes, and turns the button pressed into a bool or an Answer.
 */
#include "messagebox_widgets.h"

#include <QMessageBox>

namespace bv::ui {
void WidgetMessages::error(const QString &text)
{
    QMessageBox::critical(m_parent, QStringLiteral("错误"), text);
}
bool WidgetMessages::question(const QString &text)
{
    // No is the default button, so a stray Enter, like closing the box, counts as a refusal.
    return QMessageBox::question(m_parent, QStringLiteral("询问"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
Answer WidgetMessages::questionCancel(const QString &text)
{
    switch (QMessageBox::question(m_parent, QStringLiteral("询问"), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Cancel)) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}
void WidgetMessages::info(const QString &text)
{
    QMessageBox::information(m_parent, QStringLiteral("提示"), text);
}
} // namespace bv::ui
