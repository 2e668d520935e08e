#pragma once
// QMessageBox behind the Messages seam, titled as the desk expects.
#include "messages.h"

class QWidget;

namespace bv::ui {
class WidgetMessages : public Messages {
public:
    explicit WidgetMessages(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *p) { m_parent = p; }
    void error(const QString &text) override;
    bool question(const QString &text) override;
    Answer questionCancel(const QString &text) override;
    void info(const QString &text) override;
private:
    QWidget *m_parent;
};
} // namespace bv::ui
